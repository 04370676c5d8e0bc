// Checks a benchmark's downloads against the server's own files.
#pragma once

#include <string>
#include <vector>

// The names of the files in Folder, sorted.
std::vector<std::string> FileNames(const std::string& Folder);

// How many of Names are in Target with exactly the bytes they have in Source.
int CountSameFiles(const std::string& Source, const std::string& Target,
                   const std::vector<std::string>& Names);
