// The user manual: HTML pages that the build and the install put into
// share/kestrix/manual, opened in the desktop's browser through the shell
// service, which is what a Linux user expects of a help command.
//
// The manual is found from the program's own folder, never from the current
// folder (that is the data folder): installed, the program lives in
// <prefix>/bin and the manual in <prefix>/share/kestrix/manual; in the build
// tree the programs live two folders down (src/ui, tests/ui) and the build
// copies the manual to <build>/share/kestrix/manual.
#pragma once

#include <string>

// The manual's first page ("index.html") for a program in ProgramFolder;
// empty when neither place holds it.
std::string FindManualIndex(const std::string& ProgramFolder);

// Opens the first page through the shell service. A missing manual and a
// desktop that cannot open it are told in a message box naming the file.
void OpenManual(const std::string& ProgramFolder);
