// Errors of the Unicode helpers.
#pragma once

#include "rtl/SysUtils.h"

// Bad input, such as a text that is not valid UTF-7 ("Invalid UTF7").
class EUniGeneralError : public Exception
{
    using Exception::Exception;
};

// A fault of the helpers themselves ("Buffer overflow").
class EUniInternalError : public Exception
{
    using Exception::Exception;
};
