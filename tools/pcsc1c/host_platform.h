#pragma once
// What the script host takes from its platform beyond the module.
#include <string>
#include <vector>

namespace pcsc1c::script {

// Seconds since 1970-01-01 of the local date and time now, read as if they
// were UTC: the way 1C counts a date, with no time zone.
double LocalWallSeconds();

// The command line as UTF-8 texts, the program name first. Windows hands
// `argv` over in the ANSI code page, which cannot hold every script text.
std::vector<std::string> CommandLine(int argc, char** argv);

}  // namespace pcsc1c::script
