/*
 * Cuts the raw command line into parameters and turns them into JobSettings. ParamsFromCommandLine
 * builds the TParams that FindSwitch, GivenFiles and ReadCommandLine then query by index, counting
 * from 1. Switches are found by name wherever they stand, but the two files are found by counting:
 * they must be the two parameters after as many as the switches use up. Any refusal goes through
 * StopRun and leaves JobSettings.OutputFile empty.
 */
#include "app/cmdline.h"

#include "app/filenames.h"
#include "app/jobsettings.h"
#include "rtl/strutils.h"

std::string TParams::Str(int index) const {
  if (index == 0) return ExeName;
  if (index < 1 || index > Count()) return std::string();
  return Args[static_cast<size_t>(index - 1)];
}

bool TParams::IsExact(int index) const {
  // An empty ExactArgs means that every parameter converted exactly, so the answer is true without
  // a lookup.
  if (index < 1 || index > Count() || ExactArgs.empty()) return true;
  return ExactArgs[static_cast<size_t>(index - 1)];
}

TWideText TParams::WideStr(int index) const {
  // Empty also when all parameters are exact, as WideArgs is then not kept; a caller needing the
  // wide form must convert Str(index) itself.
  if (index < 1 || index > Count() || WideArgs.empty()) return TWideText();
  return WideArgs[static_cast<size_t>(index - 1)];
}

namespace {

bool IsSeparator(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 1 && u <= 32;
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& cmdLine) {
  std::vector<std::string> params;
  // Nothing after a NUL is part of the line.
  const std::string line = cmdLine.substr(0, cmdLine.find('\0'));
  size_t i = 0;
  const size_t n = line.size();
  for (;;) {
    for (;;) {
      while (i < n && IsSeparator(line[i])) ++i;
      // Repeats with the blanks loop, since more separators or another pair of quotes may follow
      // the pair skipped.
      if (i + 1 < n && line[i] == '"' && line[i + 1] == '"')
        i += 2;
      else
        break;
    }
    std::string param;
    while (i < n && !IsSeparator(line[i])) {
      if (line[i] == '"') {
        // Blanks inside quotes are kept, and the parameter goes on after the closing quote: "a b"c
        // gives a bc.
        ++i;
        while (i < n && line[i] != '"') param += line[i++];
        // An unclosed quote has run to the end of the line, where there is no closing quote to
        // step over.
        if (i < n) ++i;
      } else {
        param += line[i++];
      }
    }
    // At the end of the line nothing is gathered, and this is what ends the outer loop.
    if (param.empty()) break;
    params.push_back(param);
  }
  return params;
}

TParams ParamsFromCommandLine(const TWideText& cmdLine, const TCodePage& cp) {
  // The rules look only at quotes and characters 1 to 32, which UTF-8 never uses inside
  // another character: split in UTF-8, every parameter is the same as split in UTF-16.
  std::vector<std::string> split = SplitCommandLine(Utf16ToUtf8(cmdLine));
  TParams params;
  bool allExact = true;
  // Starts at 1 to leave out the program's name; an empty split gives no parameters.
  for (size_t i = 1; i < split.size(); ++i) {
    const TWideText wide = Utf8ToUtf16(split[i]);
    std::string ansi;
    const bool exact = cp.FromUtf16(wide, ansi);
    allExact = allExact && exact;
    params.Args.push_back(ansi);
    params.WideArgs.push_back(wide);
    params.ExactArgs.push_back(exact);
  }
  // Empty lists are the sign for "all exact" that IsExact and WideStr look for.
  if (allExact) {
    params.WideArgs.clear();
    params.ExactArgs.clear();
  }
  return params;
}

int FindSwitch(const TParams& params, const std::string& name) {
  const std::string wanted = "/" + name;
  // Searched from the back, so the last of repeated switches wins; 0 is free to mean "none"
  // because parameters count from 1.
  for (int i = params.Count(); i >= 1; --i)
    if (SameText(params.Str(i), wanted)) return i;
  return 0;
}

int32_t ParamToInt(const std::string& s) {
  int32_t value = 0;
  return TryStrToInt(s, value) ? value : -1;
}

const char* const UsageText =
    "Ombravel - allows you to run mpeg2repair from the command line.\r"
    "\r"
    "Version 1.3 by Varnholt\r"
    "\r"
    "Usage:  Ombravel  [/SAT]|[/AT n]  [/LOGONLY]  inputfile  outputfile\r"
    "\r"
    "              (full paths recommended)\r"
    "\r"
    "Options:\r"
    "     /SAT:          Must be specified when only a single audio track is present in source "
    "file.\r"
    "     /LOGONLY: Don't produce an output file.\r"
    "     /AT {n}:      Extract Audio track #{n} instead of track #1\r"
    "     /TIMEOUT {s}: Stop waiting for mpeg2repair after s seconds.\r"
    "     /BATCH:       No message boxes: messages go to the log.\r"
    "     /SETTLE {n}:  Refuse an input written to in the last n minutes.\r"
    "\r"
    "Notes:\r"
    "     If log file exists, the program will abort.\r"
    "     If video output file exists, the program will abort.\r";

// The table must agree with what ReadCommandLine adds to used, or the two would take different
// parameters for the files.
bool GivenFiles(const TParams& params, std::string& input, std::string& output) {
  // The switches ReadCommandLine takes, each with the parameters it uses.
  static const struct {
    const char* Name;
    int Params;
  } switches[] = {{"BATCH", 1}, {"SAT", 1}, {"LogOnly", 1}, {"AT", 2}, {"TIMEOUT", 2},
                    {"SETTLE", 2}};
  int used = 0;
  for (const auto& s : switches)
    if (FindSwitch(params, s.Name) > 0) used += s.Params;
  // For /SAT /AT 2 in out, used is 3 and the count 5, so the files are parameters 4 and 5. A
  // repeated switch is counted once, so the total no longer fits.
  if (params.Count() != used + 2) return false;
  input = params.Str(used + 1);
  output = params.Str(used + 2);
  return true;
}

void ShowUsage(TRunHost& host) {
  StopRun(host, UsageText, ExitRefused);
}

namespace {

// A switch followed by a whole number of at least 1: value takes the number when the switch is
// there, and used counts both parameters. False, with the run refused, for any other number.
bool NumberSwitch(TRunHost& host, const TParams& params, const char* name, const char* what,
                  int32_t& value, int& used) {
  const int k = FindSwitch(params, name);
  if (k <= 0) return true;
  used += 2;
  // When the switch is the last parameter, Str gives an empty string here.
  value = ParamToInt(params.Str(k + 1));
  if (value >= 1) return true;
  StopRun(host, std::string("Invalid ") + what + " specified: " + params.Str(k + 1), ExitRefused);
  return false;
}

}  // namespace

void ReadCommandLine(TRunHost& host) {
  const TParams& params = host.Params();
  // Everything the switches may leave unset gets its default first, because NumberSwitch writes
  // only when its switch is present.
  JobSettings.SingleAudioTrack = false;
  JobSettings.LogOnly = false;
  JobSettings.AudioTrack = 1;
  JobSettings.Timeout = 0;
  JobSettings.Settle = 0;
  JobSettings.OutputFile.clear();
  JobSettings.TemporaryOutput.clear();
  JobSettings.RealOutput.clear();
  int used = 0;

  // Known from the start of the run, so that no message of this stage is a box.
  JobSettings.Batch = FindSwitch(params, "BATCH") > 0;
  if (JobSettings.Batch) ++used;

  if (FindSwitch(params, "SAT") > 0) {
    JobSettings.SingleAudioTrack = true;
    ++used;
  }
  if (FindSwitch(params, "LogOnly") > 0) {
    JobSettings.LogOnly = true;
    ++used;
  }
  // The || stops at the first refusal, so only one message is given.
  if (!NumberSwitch(host, params, "AT", "audio track", JobSettings.AudioTrack, used) ||
      !NumberSwitch(host, params, "TIMEOUT", "timeout", JobSettings.Timeout, used) ||
      !NumberSwitch(host, params, "SETTLE", "settle time", JobSettings.Settle, used))
    return;
  if (params.Count() != used + 2) {
    ShowUsage(host);
    return;
  }
  std::string input, output;
  // The input is checked first, as InputSettled relies on its existence.
  if (!InputForTool(host, params, used + 1, input)) return;
  if (JobSettings.Settle > 0 && !InputSettled(host, params, used + 1, JobSettings.Settle)) return;
  JobSettings.InputFile = input;
  if (!OutputForTool(host, params, used + 2, output)) return;
  // Set last, once every check has passed.
  JobSettings.OutputFile = output;
}
