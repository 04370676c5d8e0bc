// UTF-7 (RFC 2152) for wide strings. The encoder writes the optional direct
// characters directly, a plus sign as "+-", and a "-" after a base-64 run only
// when the next character is a base-64 letter ("+" is one) or "-"; never at
// the end of the text.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

enum TUTF7Result {
    utf7Ok = 0,        // fine
    utf7Illegal = 1,   // the input is not valid UTF-7 (what could be read is written)
    utf7TargetFull = 2 // the target reached its capacity
};

// Buffer converters: Target receives at most TargetCapacity bytes (units).
TUTF7Result WideStringToUTF7(QStringView Source, QByteArray& Target, qsizetype TargetCapacity);
// Direct characters are copied (a byte above 127 is illegal but copied);
// "+" starts a base-64 run of 16-bit units that ends at the first character
// that is not a base-64 letter, a "-" ending it being absorbed; "+-" is a
// plus sign. A run that leaves non-zero bits or gives no character is illegal.
TUTF7Result UTF7ToWideString(QByteArrayView Source, QString& Target, qsizetype TargetCapacity);

// EUniInternalError "Buffer overflow" when the target fills.
QByteArray UTF7Encode(QStringView Source);
// EUniGeneralError "Invalid UTF7" for illegal input.
QString UTF7Decode(QByteArrayView Source);
