// Window titles against a ";"-separated list of masks.
#include "keys/sndkey32.h"
#include "rtl/masks.h"

void SplitFirstItem(char separator, std::string& rest, std::string& item) {
  size_t p = rest.find(separator);
  if (p == std::string::npos) {
    item = rest;
    rest.clear();
  } else {
    item = rest.substr(0, p);
    rest.erase(0, p + 1);
  }
}

bool TitleMatchesMaskList(const std::string& windowTitle, const std::string& maskList) {
  std::string rest = maskList;
  std::string item;
  // An empty item before or between separators is tried (it matches an untitled window);
  // a separator at the very end adds none.
  while (!rest.empty()) {
    SplitFirstItem(';', rest, item);
    if (MatchesMask(windowTitle, item)) return true;
  }
  return false;
}
