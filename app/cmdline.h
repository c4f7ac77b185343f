#pragma once
// The command line: [/SAT]|[/AT n] [/LOGONLY] [/TIMEOUT s] [/BATCH] inputfile outputfile
#include <cstdint>
#include <string>
#include <vector>

#include "app/runhost.h"

// Splits a command line into its parameters, the program's own name first. Characters 1 to 32
// separate; a double quote runs to the next one (or the end) and is dropped; two double quotes
// at the start of a parameter are skipped like a separator. An empty parameter ends the list.
std::vector<std::string> SplitCommandLine(const std::string& cmdLine);
// The parameters of a command line as Windows keeps it (UTF-16), split by the same rules,
// each converted to the code page; parameter 0, the program's name, is left out.
TParams ParamsFromCommandLine(const TWideText& cmdLine, const TCodePage& cp);

// Index (1..count) of the last parameter equal to "/" + name without regard to case; 0 if none.
int FindSwitch(const TParams& params, const std::string& name);
// The parameter as a signed 32-bit integer, -1 when it is not a valid one.
int32_t ParamToInt(const std::string& s);

extern const char* const UsageText;

// The input and the output file as the command line gives them: the two parameters after the
// switches. False when there are not exactly two (the usage text is then shown).
bool GivenFiles(const TParams& params, std::string& input, std::string& output);

// The command-line stage: fills JobSettings, or shows why not and empties OutputFile.
void ReadCommandLine(TRunHost& host);
void ShowUsage(TRunHost& host);
