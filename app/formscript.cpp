#include "app/formscript.h"

#include "keys/sndkey32.h"

namespace {

// Tab to the track list, one pass per track after the first (Down moves the choice; the two
// Alt+Tabs switch to the previous window and back; the last pass confirms with Space), then
// on to the repair option.
void WriteTrackChoice(TScriptSink& w, int32_t audioTrack) {
  w.Play("{TAB}");
  for (int32_t i = 2; i <= audioTrack; ++i) {
    w.Play("{Down}");
    w.Pause(1);
    w.Play("%{TAB}");
    w.Pause(7);
    w.PlaySwitchingBack("%{TAB}");
    w.Pause(5);
    w.Play("{TAB}{TAB}");
    w.Pause(6);
    if (i == audioTrack) {
      w.Play("( )");
      w.Pause(50);
    }
    w.Play("{TAB}");
    w.Pause(5);
  }
  w.Pause(3);
  w.Play("{TAB}{TAB}{TAB}");
  w.Pause(3);
}

}  // namespace

void WriteFormScript(const TJobSettings& s, TScriptSink& w, const TCodePage* codePage) {
  auto escape = [codePage](const std::string& path) {
    return codePage ? EscapeKeyText(path, *codePage) : EscapeKeyText(path);
  };
  w.Pause(1);
  w.Play(escape(s.InputFile));
  w.Pause(5);
  w.Play("{TAB}{TAB}");
  w.Pause(5);
  w.Log("  Finding PIDs");
  w.Play("( )");
  w.Pause(50);
  if (!s.SingleAudioTrack) WriteTrackChoice(w, s.AudioTrack);
  w.Log("  Filling out the rest of the form");
  if (s.LogOnly) {
    w.Log("Option: LogOnly");
    w.Play("{TAB}");
  } else {
    w.Log("Option: Repair");
    w.Play("( )");
    w.Pause(10);
    w.Log("Specify output file...");
    w.Play("{TAB}" + escape(s.OutputFile));
    w.Pause(3);
    w.Log("...done");
    w.Play("{TAB}{TAB}");
  }
  w.Log("Activate Logging");
  w.Play("( )");
  w.Pause(10);
  w.Play("{TAB}" + escape(s.OutputFile + ".txt"));
  w.Pause(2);
  w.Play("{TAB}{TAB}");
  w.Pause(2);
  w.Play("{Enter}");
  w.Pause(1);
}
