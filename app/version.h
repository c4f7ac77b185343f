#pragma once
// The program's version, in the one place the resource script, the packaging and the tests read
// it from. Plain macros: the resource compiler reads this file too.
#define OMBRAVEL_VERSION_FIELDS 1, 3, 0, 0
#define OMBRAVEL_VERSION_TEXT "1.3.0.0"
// The release the archives are named after (the version without its last field).
#define OMBRAVEL_RELEASE "1.3.0"
