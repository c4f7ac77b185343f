#include "app/jobsettings.h"

TJobSettings JobSettings;

void StopRun(TRunHost& host, const std::string& msg) {
  host.ShowMessage(msg);
  JobSettings.OutputFile.clear();
}
