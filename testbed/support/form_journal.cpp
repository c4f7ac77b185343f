#include "testbed/support/form_journal.h"

#include <windows.h>

#include <map>

#include "app/formscript.h"
#include "keys/keyboard_win32.h"
#include "keys/sndkey32.h"
#include "testbed/mpeg2repair/journal_keys.h"

namespace {

enum class TKind { Edit, Button, CheckBox, List };

struct TControl {
  const char* Name;
  TKind Kind;
  bool Enabled;
  std::string Text;  // what was typed into an edit field
};

// The form's controls in tab order, enabled as the form starts (the stand-in's form.cpp).
const TControl FormControls[] = {
    {"input", TKind::Edit, true, ""},           {"browse-input", TKind::Button, true, ""},
    {"findpids", TKind::Button, true, ""},      {"tracks", TKind::List, false, ""},
    {"audiopid", TKind::Edit, true, ""},        {"settrack", TKind::Button, true, ""},
    {"repair", TKind::CheckBox, true, ""},      {"output", TKind::Edit, false, ""},
    {"browse-output", TKind::Button, false, ""}, {"logging", TKind::CheckBox, true, ""},
    {"log", TKind::Edit, false, ""},            {"browse-log", TKind::Button, false, ""},
    {"start", TKind::Button, true, ""},
};

// The stand-in's form as its journal sees it, driven by key events the way the system's
// keyboard would drive the real one: the journal's rules for keys and text, the dialog
// navigation (Tab, Enter), the track list's Down, buttons and check boxes clicked by Space.
class TFormModel : public TKeyboard, public TReportSink {
public:
  explicit TFormModel(int tracks) : FTracks(tracks) {
    for (const TControl& c : FormControls) FControls.push_back(c);
    // The characters of this system's layout, by key and shift state, as TranslateMessage
    // makes them.
    for (int c = 0x20; c <= 0xFF; ++c) {
      const TKeyWithShift key = SystemKeyboard().KeyForChar(static_cast<char>(c));
      if (key != NoKey) FChars.emplace(key, static_cast<char>(c));
    }
  }

  std::vector<std::string> Lines() {
    FlushText();
    return FLines;
  }
  std::string FocusName() const { return FControls[FFocus].Name; }

  bool KeyEvent(uint8_t vkey, uint8_t, uint32_t flags) override {
    if (flags & KEYEVENTF_KEYUP) {
      FDown[vkey] = false;
      // A button or check box is clicked when Space is let go on it.
      if (vkey == VK_SPACE && FSpaceOn == FFocus) Click(FFocus);
      if (vkey == VK_SPACE) FSpaceOn = NoControl;
      return true;
    }
    FDown[vkey] = true;
    KeyDown(vkey);
    return true;
  }

  bool CharEvent(uint16_t ch, bool keyUp) override {
    if (keyUp) return true;
    // The window sees VK_PACKET go down, then the character in its code page.
    KeyDown(VK_PACKET);
    const wchar_t wide = static_cast<wchar_t>(ch);
    char c = 0;
    if (WideCharToMultiByte(CP_ACP, 0, &wide, 1, &c, 1, nullptr, nullptr) == 1) TypeChar(c);
    return true;
  }
  std::string RefusalText() override { return std::string(); }

  void PumpKeyboardMessages() override {}
  uint8_t ScanCodeOf(uint8_t) override { return 0; }
  TKeyWithShift KeyForChar(char c) override { return SystemKeyboard().KeyForChar(c); }
  const TCodePage& CodePage() override { return SystemKeyboard().CodePage(); }
  bool IsDeadKey(TKeyWithShift key) override { return SystemKeyboard().IsDeadKey(key); }
  int16_t KeyStateOf(uint8_t vkey) override {
    return static_cast<int16_t>((FDown[vkey] ? 0x8000 : 0) | (FState[vkey] & 1));
  }
  bool ReadKeyboardState(uint8_t state[256]) override {
    for (int i = 0; i < 256; ++i) state[i] = FState[i];
    return true;
  }
  bool WriteKeyboardState(const uint8_t state[256]) override {
    for (int i = 0; i < 256; ++i) FState[i] = state[i];
    return true;
  }

  // A report of the key language: the script has a key text it cannot read.
  void WriteLine(const std::string& line) override { Line("key text report: " + line); }

private:
  static constexpr size_t NoControl = static_cast<size_t>(-1);

  void Line(const std::string& event) {
    FlushText();
    FLines.push_back(event);
  }

  void FlushText() {
    if (FText.empty()) return;
    FLines.push_back("text " + std::string(FControls[FTextOn].Name) + " " + FText);
    FText.clear();
  }

  size_t Index(const char* name) const {
    for (size_t i = 0; i < FControls.size(); ++i)
      if (std::string(FControls[i].Name) == name) return i;
    return NoControl;
  }
  bool FocusIs(const char* name) const { return FFocus == Index(name); }

  void KeyDown(uint8_t vkey) {
    if (IsModifierKey(vkey)) return;
    const bool shift = FDown[VK_SHIFT], ctrl = FDown[VK_CONTROL], alt = FDown[VK_MENU];
    const TControl& focus = FControls[FFocus];
    const bool edit = focus.Kind == TKind::Edit;
    if (!(edit && IsCharacterKey(vkey) && !alt && !ctrl)) {
      std::string mods;
      if (shift) mods += '+';
      if (ctrl) mods += '^';
      if (alt) mods += '%';
      Line("key " + mods + JournalKeyName(vkey) + " " + focus.Name);
    }
    if (alt) return;  // a system key: neither the form nor its navigation acts on it
    // The form's own rule: after Down in the track list, Tab on "Set track" leads back there.
    if (vkey == VK_DOWN && FocusIs("tracks")) FPassMode = true;
    if (vkey == VK_TAB && FPassMode && FocusIs("settrack") && !shift) {
      FPassMode = false;
      FFocus = Index("tracks");
      return;
    }
    switch (vkey) {
      case VK_TAB: MoveFocus(shift); return;
      case VK_RETURN: PressEnter(); return;
      case VK_DOWN:
        if (FocusIs("tracks")) ChooseNextTrack();
        return;
      case VK_SPACE:
        if (focus.Kind == TKind::Button || focus.Kind == TKind::CheckBox) {
          FSpaceOn = FFocus;
          return;
        }
        break;
      default: break;
    }
    if (ctrl) return;
    const auto c = FChars.find(static_cast<TKeyWithShift>((shift ? 0x100 : 0) | vkey));
    if (c != FChars.end()) TypeChar(c->second);
  }

  void TypeChar(char c) {
    TControl& focus = FControls[FFocus];
    if (focus.Kind != TKind::Edit || static_cast<unsigned char>(c) < 0x20) return;
    if (!FText.empty() && FTextOn != FFocus) FlushText();
    FTextOn = FFocus;
    FText += c;
    if (!FocusIs("audiopid")) focus.Text += c;  // read-only
  }

  // To the next (or previous) enabled control, round the end of the tab order.
  void MoveFocus(bool back) {
    const size_t n = FControls.size();
    size_t i = FFocus;
    do {
      i = back ? (i + n - 1) % n : (i + 1) % n;
    } while (!FControls[i].Enabled && i != FFocus);
    FFocus = i;
  }

  void Enable(const char* name, bool on) { FControls[Index(name)].Enabled = on; }
  bool Checked(const char* name) { return FChecked[name]; }

  void PressEnter() {
    // The form is no dialog of the system's: Enter comes as IDOK, which starts the work only
    // from the Start button.
    if (FocusIs("start"))
      StartWork();
    else
      Line("enter ignored focus=" + FocusName());
  }

  void ChooseNextTrack() {
    if (FChosen + 1 >= FTracks) return;  // the last track stays chosen: no change, no line
    ++FChosen;
    Line("track chosen " + std::to_string(FChosen + 1));
  }

  void Click(size_t control) {
    const std::string name = FControls[control].Name;
    if (name == "findpids") {
      // The search ends during the script's pause after the click.
      Line("pid search started");
      FChosen = 0;
      FPassMode = false;
      Enable("tracks", FTracks > 1);
      if (FTracks <= 1) FFocus = Index("repair");
      Line("pid search done tracks=" + std::to_string(FTracks) + " focus=" + FocusName());
    } else if (name == "settrack") {
      Line("track set " + std::to_string(FChosen + 1));
    } else if (name == "repair" || name == "logging") {
      const bool on = !FChecked[name];
      FChecked[name] = on;
      Enable(name == "repair" ? "output" : "log", on);
      Enable(name == "repair" ? "browse-output" : "browse-log", on);
      Line(name + (on ? " on" : " off"));
    } else if (name.rfind("browse-", 0) == 0) {
      Line("browse ignored " + name);
    } else if (name == "start") {
      StartWork();
    }
  }

  void StartWork() {
    if (FStarted) {
      Line("start ignored: work already started");
      return;
    }
    FStarted = true;
    Line("work started");
    const std::string& log = FControls[Index("log")].Text;
    const std::string& output = FControls[Index("output")].Text;
    if (!Checked("logging") || log.empty())
      Line("record skipped: no log file");
    else
      Line("record written " + log);
    if (Checked("repair")) {
      if (output.empty())
        Line("output failed: no output file");
      else
        Line("output written " + output);
    }
  }

  const int FTracks;
  std::vector<TControl> FControls;
  std::map<TKeyWithShift, char> FChars;
  std::map<std::string, bool> FChecked;
  size_t FFocus = 0;  // the activation puts the focus on the input field
  size_t FSpaceOn = NoControl;
  size_t FTextOn = 0;
  std::string FText;
  int FChosen = 0;  // the track list's choice, 0-based
  bool FPassMode = false;
  bool FStarted = false;
  bool FDown[256] = {};
  uint8_t FState[256] = {};
  std::vector<std::string> FLines;
};

// Plays the form script's key texts on the model as a run plays them on the system.
struct TModelSink : TScriptSink {
  explicit TModelSink(TFormModel& form) : Form(form) {}
  void Play(const std::string& keyText) override {
    if (!PlayKeys(Form, Form, keyText.c_str(), false)) Form.WriteLine("unread: " + keyText);
  }
  void Log(const std::string&) override {}
  void Pause(int32_t) override {}
  TFormModel& Form;
};

// The script's journal, and where it leaves the focus.
std::vector<std::string> ScriptJournal(const TFormRun& run, std::string& focusAfter) {
  TFormModel form(run.Tracks);
  TModelSink sink(form);
  WriteFormScript(run.Settings, sink);
  focusAfter = form.FocusName();
  return form.Lines();
}

}  // namespace

std::vector<std::string> ExpectedScriptJournal(const TFormRun& run) {
  std::string focus;
  return ScriptJournal(run, focus);
}

std::vector<std::string> ExpectedRunJournal(const TFormRun& run) {
  // Brought forward after the launch: SC_HOTKEY, whose activation the stand-in carries out
  // itself, then SC_RESTORE.
  std::vector<std::string> journal = {"syscommand HOTKEY main lparam=own",
                                      "activated main focus=input",
                                      "syscommand RESTORE main lparam=own"};
  std::string focus;
  const std::vector<std::string> script = ScriptJournal(run, focus);
  journal.insert(journal.end(), script.begin(), script.end());
  // The completion: "Status:" found and confirmed with Enter, the form brought forward and
  // closed with Alt+F4 on the control the script left the focus on.
  const std::vector<std::string> completion = {
      "status shown title=Status:",        "syscommand HOTKEY status lparam=own",
      "activated status focus=ok",         "syscommand RESTORE status lparam=own",
      "key ENTER ok",                      "status dismissed",
      "syscommand HOTKEY main lparam=own", "activated main focus=" + focus,
      "syscommand RESTORE main lparam=own", "key %F4 " + focus,
      "close",                             "exit code=0"};
  journal.insert(journal.end(), completion.begin(), completion.end());
  return journal;
}

std::string FirstDifference(const std::vector<std::string>& got,
                            const std::vector<std::string>& want) {
  for (size_t i = 0; i < got.size() || i < want.size(); ++i) {
    const std::string g = i < got.size() ? got[i] : "(none)";
    const std::string w = i < want.size() ? want[i] : "(none)";
    if (g != w)
      return "first difference at line " + std::to_string(i) + ": got '" + g + "', want '" + w +
             "'";
  }
  return std::string();
}
