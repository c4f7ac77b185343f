#include "app/filenames.h"

#include <exception>
#include <vector>

#include "app/fileclock.h"
#include "app/jobsettings.h"

namespace {

constexpr uint32_t TemporaryNames = 0x100000;  // five hexadecimal digits

const char* const NoShortName =
    "\rhas characters that mpeg2repair cannot be given, and no short name.\r"
    "Rename it, or enable short names on its volume.";

bool IsSeparator(char16_t c) {
  return c == u'\\' || c == u'/' || c == u':';
}

// Up to and including the last separator; empty when there is none.
TWideText FolderOf(const TWideText& path) {
  for (size_t i = path.size(); i > 0; --i)
    if (IsSeparator(path[i - 1])) return path.substr(0, i);
  return TWideText();
}

// From the last "." after the last separator, the "." included; empty when there is none.
TWideText ExtensionOf(const TWideText& path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) break;
    if (path[i - 1] == u'.') return path.substr(i - 1);
  }
  return TWideText();
}

// A folder (ending in a separator) without the separator it ends in; a root ("C:\\", "\\")
// and a drive's current folder ("C:") stay as they are.
TWideText BareFolder(const TWideText& folder) {
  TWideText bare = folder;
  if (bare.size() > 1 && (bare.back() == u'\\' || bare.back() == u'/') &&
      bare[bare.size() - 2] != u':')
    bare.pop_back();
  return bare;
}

// The exact form of wide in the code page, or of its short form; false when neither is exact.
bool TypableForm(TWideNames& names, const TWideText& wide, std::string& typed) {
  const TCodePage& cp = names.CodePage();
  if (cp.FromUtf16(wide, typed)) return true;
  TWideText shortPath;
  return names.ShortPath(wide, shortPath) && cp.FromUtf16(shortPath, typed);
}

// A folder (ending in a separator) as mpeg2repair can be given it.
bool TypableFolder(TWideNames& names, const TWideText& folder, std::string& typed) {
  if (names.CodePage().FromUtf16(folder, typed)) return true;
  if (!TypableForm(names, BareFolder(folder), typed)) return false;
  if (!typed.empty() && typed.back() != '\\' && typed.back() != '/' && typed.back() != ':')
    typed += '\\';
  return true;
}

// Refuses an output that cannot be written where it is named: its folder is not there, or its
// name or its log's is a folder's. wide: the output as Windows has it; kind, logKind: what is at
// its name and at its log's. False, with the message shown and the run stopped, when refused.
bool OutputPlaceUsable(TRunHost& host, const std::string& shown, const TWideText& wide,
                       TPathKind kind, TPathKind logKind) {
  TWideNames& names = host.WideNames();
  const TWideText folder = BareFolder(FolderOf(wide));
  if (!folder.empty() && names.PathKind(folder) != TPathKind::Directory) {
    // Shown as the output is: each character the code page lacks as "?".
    std::string shownFolder;
    (void)names.CodePage().FromUtf16(folder, shownFolder);
    StopRun(host, "Output folder:\r  " + shownFolder + "\rdoesn't exist.", ExitRefused);
    return false;
  }
  if (kind == TPathKind::Directory) {
    StopRun(host, "Output file:\r  " + shown + "\ris a folder.", ExitRefused);
    return false;
  }
  if (logKind == TPathKind::Directory) {
    StopRun(host, "Error Log:\r  " + shown + ".txt\ris a folder.", ExitRefused);
    return false;
  }
  return true;
}

}  // namespace

bool InputForTool(TRunHost& host, const TParams& params, int index, std::string& typed) {
  const std::string shown = params.Str(index);
  const bool exact = params.IsExact(index);
  TWideNames& names = host.WideNames();
  const bool exists =
      exact ? host.FileExists(shown) : names.PathKind(params.WideStr(index)) == TPathKind::File;
  if (!exists) {
    StopRun(host, "Input file:\r  " + shown + "\rdoesn't exist.", ExitRefused);
    return false;
  }
  if (exact) {
    typed = shown;
    return true;
  }
  if (!TypableForm(names, params.WideStr(index), typed)) {
    StopRun(host, "Input file:\r  " + shown + NoShortName, ExitRefused);
    return false;
  }
  return true;
}

bool InputSettled(TRunHost& host, const TParams& params, int index, int32_t minutes) {
  const std::string shown = params.Str(index);
  TWideText wide = params.WideStr(index);
  if (params.IsExact(index) && !host.WideNames().CodePage().ToUtf16(shown, wide)) wide.clear();
  TFileClock& clock = host.FileClock();
  uint64_t written = 0;
  if (wide.empty() || !clock.LastWriteTime(wide, written)) {
    StopRun(host, "Input file:\r  " + shown + "\rhas no last write time that can be read.",
            ExitRefused);
    return false;
  }
  if (!WrittenWithin(written, clock.Now(), minutes)) return true;
  const std::string span =
      minutes == 1 ? std::string("1 minute") : std::to_string(minutes) + " minutes";
  StopRun(host,
          "Input file:\r  " + shown + "\rwas written less than " + span +
              " ago: the recording is still being written.",
          ExitInputUnsettled);
  return false;
}

bool OutputForTool(TRunHost& host, const TParams& params, int index, std::string& typed) {
  const std::string shown = params.Str(index);
  if (params.IsExact(index)) {
    if (host.FileExists(shown)) {
      StopRun(host, "Output file:\r  " + shown + "\ralready exists.", ExitRefused);
      return false;
    }
    if (host.FileExists(shown + ".txt")) {
      StopRun(host, "Error Log:\r  " + shown + ".txt\ralready exists.", ExitRefused);
      return false;
    }
    // The name is the parameter itself, so its wide form is exact.
    TWideNames& names = host.WideNames();
    TWideText wide;
    if (names.CodePage().ToUtf16(shown, wide)) {
      const TPathKind kind = names.PathKind(wide);
      const TPathKind logKind = names.PathKind(wide + u".txt");
      if (!OutputPlaceUsable(host, shown, wide, kind, logKind)) return false;
    }
    typed = shown;
    return true;
  }
  TWideNames& names = host.WideNames();
  const TWideText wide = params.WideStr(index);
  const TPathKind kind = names.PathKind(wide);
  if (kind == TPathKind::File) {
    StopRun(host, "Output file:\r  " + shown + "\ralready exists.", ExitRefused);
    return false;
  }
  const TPathKind logKind = names.PathKind(wide + u".txt");
  if (logKind == TPathKind::File) {
    StopRun(host, "Error Log:\r  " + shown + ".txt\ralready exists.", ExitRefused);
    return false;
  }
  if (!OutputPlaceUsable(host, shown, wide, kind, logKind)) return false;
  const TWideText folder = FolderOf(wide);
  std::string typedFolder;
  if (!TypableFolder(names, folder, typedFolder)) {
    StopRun(host, "Output file:\r  " + shown + NoShortName, ExitRefused);
    return false;
  }
  // An extension the code page lacks is left off the temporary name.
  std::string ext;
  if (!names.CodePage().FromUtf16(ExtensionOf(wide), ext)) ext.clear();
  const std::string name = TemporaryName(names, folder, ext, host.TickCount());
  if (name.empty()) {
    StopRun(host, "Output file:\r  " + shown + "\rhas no free temporary name in its folder.",
            ExitRefused);
    return false;
  }
  typed = typedFolder + name;
  JobSettings.TemporaryOutput = typed;
  JobSettings.RealOutput = wide;
  // Should the run be killed, this is the line that tells where its files are.
  host.LogActivity("mpeg2repair writes under the temporary name " + typed + ", renamed to " +
                   shown + " at the end.");
  return true;
}

std::string TemporaryName(TWideNames& names, const TWideText& folder, const std::string& ext,
                          uint32_t seed) {
  TWideText wideExt;
  if (!names.CodePage().ToUtf16(ext, wideExt)) return std::string();
  for (uint32_t i = 0; i < TemporaryNames; ++i) {
    // "OMB" and five upper-case hexadecimal digits: eight characters, a valid short name.
    static const char hex[] = "0123456789ABCDEF";
    const uint32_t n = (seed + i) % TemporaryNames;
    std::string name = "OMB";
    for (int shift = 16; shift >= 0; shift -= 4) name += hex[(n >> shift) & 0xF];
    const TWideText path = folder + Utf8ToUtf16(name) + wideExt;
    if (names.PathKind(path) == TPathKind::None &&
        names.PathKind(path + u".txt") == TPathKind::None)
      return name + ext;
  }
  return std::string();
}

namespace {

// Renames what mpeg2repair wrote under the temporary name from to the name given: both files
// after a run that went well, after any other end those that are there. The two move together:
// when one cannot be renamed, the one that was is moved back. False, with the system's text in
// error, when they stay under from.
bool RenameToGiven(TWideNames& names, const TWideText& from, const TWideText& to, bool passed,
                   std::string& error) {
  const bool output = passed ? !JobSettings.LogOnly : names.PathKind(from) != TPathKind::None;
  const bool log = passed || names.PathKind(from + u".txt") != TPathKind::None;
  bool outputMoved = false;
  if (output && !(outputMoved = names.RenameFile(from, to, error))) return false;
  if (log && !names.RenameFile(from + u".txt", to + u".txt", error)) {
    std::string ignored;
    if (outputMoved) (void)names.RenameFile(to, from, ignored);
    return false;
  }
  return true;
}

}  // namespace

void SettleOutputNames(TRunHost& host) {
  const std::string temporary = JobSettings.TemporaryOutput;
  if (temporary.empty()) return;
  TWideNames& names = host.WideNames();
  TWideText from;
  // A temporary name that does not convert back cannot be renamed by its wide name; its files
  // are looked for under the name as it was typed.
  const bool convertible = names.CodePage().ToUtf16(temporary, from);
  const TWideText& to = JobSettings.RealOutput;
  const bool passed = !JobSettings.OutputFile.empty() && JobSettings.Status == ExitCompleted &&
                      host.AbortFlag() == 0;
  const bool written = convertible
                           ? names.PathKind(from) != TPathKind::None ||
                                 names.PathKind(from + u".txt") != TPathKind::None
                           : host.FileExists(temporary) || host.FileExists(temporary + ".txt");
  // Before the launch, or when mpeg2repair wrote nothing, there is nothing to rename.
  if (!passed && !written) return;
  std::string error = "their temporary name does not convert back to Unicode";
  const bool renamed = convertible && RenameToGiven(names, from, to, passed, error);
  // Settled either way: an error after this finds nothing to settle again.
  JobSettings.TemporaryOutput.clear();
  if (renamed) {
    host.LogActivity("mpeg2repair's files renamed to the names given.");
    return;
  }
  const std::string why = "mpeg2repair's files could not be renamed: " + error + ".";
  // After a failed run the status stays what the run had.
  if (passed) StopRun(host, why, ExitToolFailed);
  std::vector<std::string> lines;
  if (!passed) lines.push_back(why);
  if (written) {
    std::string shown;
    (void)names.CodePage().FromUtf16(to, shown);
    lines.push_back("mpeg2repair's files are under the temporary name " + temporary + ", not " +
                    shown + ".");
  }
  try {
    for (const std::string& line : lines) host.LogActivity(line);
  } catch (const std::exception&) {
    // Where the files are must be told somewhere; the error goes on as any error of the log.
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    host.WriteStdOut(text);
    throw;
  }
}
