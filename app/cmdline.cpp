#include "app/cmdline.h"

#include "app/jobsettings.h"
#include "app/runjob.h"
#include "rtl/strutils.h"

std::string TParams::Str(int index) const {
  if (index == 0) return ExeName;
  if (index < 1 || index > Count()) return std::string();
  return Args[static_cast<size_t>(index - 1)];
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
      if (i + 1 < n && line[i] == '"' && line[i + 1] == '"')
        i += 2;
      else
        break;
    }
    std::string param;
    while (i < n && !IsSeparator(line[i])) {
      if (line[i] == '"') {
        ++i;
        while (i < n && line[i] != '"') param += line[i++];
        if (i < n) ++i;
      } else {
        param += line[i++];
      }
    }
    if (param.empty()) break;
    params.push_back(param);
  }
  return params;
}

int FindSwitch(const TParams& params, const std::string& name) {
  const std::string wanted = "/" + name;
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
    "\r"
    "Notes:\r"
    "     If log file exists, the program will abort.\r"
    "     If video output file exists, the program will abort.\r";

void ShowUsage(TRunHost& host) {
  StopRun(host, UsageText, ExitRefused);
}

void ReadCommandLine(TRunHost& host) {
  const TParams& params = host.Params();
  JobSettings.SingleAudioTrack = false;
  JobSettings.LogOnly = false;
  JobSettings.AudioTrack = 1;
  JobSettings.Timeout = 0;
  JobSettings.OutputFile.clear();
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
  if (int k = FindSwitch(params, "AT"); k > 0) {
    used += 2;
    JobSettings.AudioTrack = ParamToInt(params.Str(k + 1));
    if (JobSettings.AudioTrack < 1) {
      StopRun(host, "Invalid audio track specified: " + params.Str(k + 1), ExitRefused);
      return;
    }
  }
  if (int k = FindSwitch(params, "TIMEOUT"); k > 0) {
    used += 2;
    JobSettings.Timeout = ParamToInt(params.Str(k + 1));
    if (JobSettings.Timeout < 1) {
      StopRun(host, "Invalid timeout specified: " + params.Str(k + 1), ExitRefused);
      return;
    }
  }
  if (params.Count() != used + 2) {
    ShowUsage(host);
    return;
  }
  const std::string input = params.Str(used + 1);
  const std::string output = params.Str(used + 2);
  JobSettings.InputFile = input;
  if (!host.FileExists(input)) {
    StopRun(host, "Input file:\r  " + input + "\rdoesn't exist.", ExitRefused);
    return;
  }
  if (host.FileExists(output)) {
    StopRun(host, "Output file:\r  " + output + "\ralready exists.", ExitRefused);
    return;
  }
  if (host.FileExists(output + ".txt")) {
    StopRun(host, "Error Log:\r  " + output + ".txt\ralready exists.", ExitRefused);
    return;
  }
  JobSettings.OutputFile = output;
}
