#pragma once
// The file names mpeg2repair is given. A name that the ANSI code page holds is given as it
// stands. Another input is given by its short (8.3) form; another output by a temporary name
// in its folder, and its files are renamed to the real names once the run has gone well.
#include <cstdint>
#include <string>

#include "app/runhost.h"

// The input file's name for mpeg2repair, from parameter index: typed := the name to type.
// False, with the message shown and the run stopped, when there is no such file or no name
// mpeg2repair can be given.
bool InputForTool(TRunHost& host, const TParams& params, int index, std::string& typed);
// /SETTLE: false, with the message shown and the run stopped, when the input at parameter
// index (known to exist) was written less than minutes minutes ago (exit status 7) or its last
// write time cannot be read (exit status 1).
bool InputSettled(TRunHost& host, const TParams& params, int index, int32_t minutes);
// The same for the output file, which must exist neither itself nor with ".txt" (as a file or a
// folder), in a folder that exists. A temporary name is kept in JobSettings with the real one.
bool OutputForTool(TRunHost& host, const TParams& params, int index, std::string& typed);

// "OMB", five hexadecimal digits and ext: the first, counting up from seed, for which neither
// folder + name nor folder + name + ".txt" exists. Empty when every one is taken.
std::string TemporaryName(TWideNames& names, const TWideText& folder, const std::string& ext,
                          uint32_t seed);

// At every end of a run with a temporary output, an escaped error included: what mpeg2repair
// wrote gets the names given. After a run whose files passed the outcome check a rename that
// fails stops the run with status 5; after any other end the status stays. A name that is
// taken is never written over: the files then stay under the temporary name, and the log (or
// standard output, when the log refuses it) names both names. Once settled, nothing more.
void SettleOutputNames(TRunHost& host);
