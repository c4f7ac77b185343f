@echo off
rem Repairs every *.mpg of a folder with Ombravel, one file after another.
rem
rem   repair-folder.cmd INFOLDER OUTFOLDER [switches for Ombravel]
rem
rem Each INFOLDER\name.mpg is repaired into OUTFOLDER\name.mpg by "Ombravel /BATCH", with the
rem switches given (for example /SAT, /AT 2, /TIMEOUT 7200); without a /TIMEOUT among them,
rem /TIMEOUT 3600 is added. Ombravel.exe is taken from the folder above this script's.
rem
rem INFOLDER and OUTFOLDER must be two folders. A file is done when its output exists (with
rem /LOGONLY among the switches, its log name.mpg.txt) and no run of it is unfinished: such a
rem file is skipped. Before each run the script marks it with OUTFOLDER\name.mpg.unfinished, and removes
rem the mark once the run has ended and its result is settled. After a run that ends with any
rem exit status but 0, what mpeg2repair left (name.mpg and name.mpg.txt) is moved into
rem OUTFOLDER\failed\, so the next pass repairs the file again; nothing is deleted.
rem Exit status 6 (the desktop cannot be typed into) stops the pass: the remaining files are
rem left for the next one.
rem
rem One line per file tells its exit status and what it means, and OUTFOLDER\repair-folder.csv
rem gets one line per file: end of its run, name, exit status, meaning, seconds. A summary ends
rem the list and names the record and the folder of Ombravel's log (beside Ombravel.exe, or
rem Ombravel in the user's local application data folder, found as Ombravel finds it: from the
rem user's shell folder setting, LOCALAPPDATA only where that cannot be read).
rem ERRORLEVEL afterwards: 0 when no file failed, 1 when any did or the pass was stopped, 2 when
rem nothing could be done.
rem
rem How names are kept intact: a file name is only ever used as the loop's FOR variable (%%F),
rem which cmd.exe substitutes after it has expanded %...% and split the line into commands, and
rem with delayed expansion off, which would eat "!" and "^" in it. A name is never put into a
rem variable and read back, never passed as a CALL argument, never expanded twice, so "&", "%",
rem "^", "!", ";", "(", ")" and blanks reach Ombravel as they are. The subroutines work without
rem the name and hand their results back in variables that hold this script's own text; the
rem line for the console and the record goes through RESULTFILE, read back by FOR /F, so that
rem the name and the result meet only as FOR variables. Inside the loop every IF has its
rem command in parentheses and the loop stops through STOP, not GOTO: Wine's cmd.exe misreads
rem the block otherwise, and Windows' cmd.exe reads both forms alike.
setlocal EnableExtensions DisableDelayedExpansion

if "%~2"=="" goto usage
set "IN=%~f1"
set "OUT=%~f2"
set "OMBRAVEL=%~dp0..\Ombravel.exe"
for %%P in ("%OMBRAVEL%") do set "OMBRAVEL=%%~fP"
for %%P in ("%OMBRAVEL%") do set "PROGRAMDIR=%%~dpP"
set "PROGRAMDIR=%PROGRAMDIR:~0,-1%"
shift
shift
set "SWITCHES="
set "TIMEOUTGIVEN="
set "LOGONLY="
:switches
if "%~1"=="" goto checks
if /i "%~1"=="/TIMEOUT" set "TIMEOUTGIVEN=1"
if /i "%~1"=="/LOGONLY" set "LOGONLY=1"
rem /BATCH is always given; twice would make Ombravel refuse the command line.
if /i not "%~1"=="/BATCH" set SWITCHES=%SWITCHES% %1
shift
goto switches

:checks
if not defined TIMEOUTGIVEN set "SWITCHES=%SWITCHES% /TIMEOUT 3600"
if not exist "%OMBRAVEL%" (
  echo Ombravel.exe was not found in the folder above this script.
  exit /b 2
)
if not exist "%IN%\" (
  echo The input folder does not exist.
  exit /b 2
)
rem The outputs would be taken for recordings, and each run would write over its own input.
set "INSAME=%IN%"
set "OUTSAME=%OUT%"
if not "%INSAME:~-1%"=="\" set "INSAME=%INSAME%\"
if not "%OUTSAME:~-1%"=="\" set "OUTSAME=%OUTSAME%\"
if /i "%INSAME%"=="%OUTSAME%" (
  echo INFOLDER and OUTFOLDER are the same folder: give the repaired files a folder of their own.
  exit /b 2
)
if exist "%OUT%\" goto repairall
mkdir "%OUT%"
if errorlevel 1 (
  echo The output folder could not be created.
  exit /b 2
)

:repairall
set "CSV=%OUT%\repair-folder.csv"
set "FAILEDDIR=%OUT%\failed"
if not exist "%CSV%" >"%CSV%" echo Ended,File,Status,Meaning,Seconds
if not exist "%CSV%" (
  echo The record "%CSV%" could not be created.
  exit /b 2
)
set "LOGBESIDE=%PROGRAMDIR%\Ombravel.LOG"
set "LOGLOCAL="
call :knownlocal
if defined LOCALDIR set "LOGLOCAL=%LOCALDIR%\Ombravel\Ombravel.LOG"
call :logsizes
set "BESIDEBEFORE=%BESIDESIZE%"
set "LOCALBEFORE=%LOCALSIZE%"
set "RESULTFILE=%TEMP%\repair-folder-%RANDOM%.tmp"
if not defined TEMP set "RESULTFILE=%OUT%\repair-folder-%RANDOM%.tmp"
set /a TOTAL=0, REPAIRED=0, SKIPPED=0, FAILED=0
set "STOP="
rem From inside the folder: a wildcard with the folder in front breaks on blanks or quotes.
pushd "%IN%"
for %%F in (*.mpg) do (
  if not defined STOP (
    set "UNFINISHED="
    set "DONE="
    set "OLDLOG="
    set "NONAME="
    set "MOVEFAILED="
    if "%%~nxF"=="" (set "NONAME=1")
    if exist "%OUT%\%%~nxF.unfinished" (set "UNFINISHED=1")
    if not defined UNFINISHED if not defined LOGONLY if exist "%OUT%\%%~nxF" (set "DONE=1")
    if not defined UNFINISHED if defined LOGONLY if exist "%OUT%\%%~nxF.txt" (set "DONE=1")
    if not defined UNFINISHED if not defined DONE if exist "%OUT%\%%~nxF.txt" (set "OLDLOG=1")
    if defined UNFINISHED (
      call :failedfolder
      if exist "%OUT%\%%~nxF" (move /y "%OUT%\%%~nxF" "%FAILEDDIR%\%%~nxF" >nul)
      if exist "%OUT%\%%~nxF.txt" (move /y "%OUT%\%%~nxF.txt" "%FAILEDDIR%\%%~nxF.txt" >nul)
      if exist "%OUT%\%%~nxF" (set "MOVEFAILED=1")
      if exist "%OUT%\%%~nxF.txt" (set "MOVEFAILED=1")
    )
    if defined OLDLOG (
      call :failedfolder
      move /y "%OUT%\%%~nxF.txt" "%FAILEDDIR%\%%~nxF.txt" >nul
      if exist "%OUT%\%%~nxF.txt" (set "MOVEFAILED=1")
    )
    call :begin
    if defined RUN (
      type nul >"%OUT%\%%~nxF.unfinished"
      rem Under /BATCH Ombravel tells the cause of a failure on standard output too; this list
      rem has its own line per file, so that line is not shown here.
      >nul "%OMBRAVEL%" /BATCH%SWITCHES% "%%~fF" "%OUT%\%%~nxF"
      call :ended
    )
    set "LEFT="
    if defined RUNFAILED if exist "%OUT%\%%~nxF" (set "LEFT=1")
    if defined RUNFAILED if exist "%OUT%\%%~nxF.txt" (set "LEFT=1")
    if defined LEFT (
      call :failedfolder
      if exist "%OUT%\%%~nxF" (move /y "%OUT%\%%~nxF" "%FAILEDDIR%\%%~nxF" >nul)
      if exist "%OUT%\%%~nxF.txt" (move /y "%OUT%\%%~nxF.txt" "%FAILEDDIR%\%%~nxF.txt" >nul)
      if exist "%OUT%\%%~nxF" (set "MOVEFAILED=1")
      if exist "%OUT%\%%~nxF.txt" (set "MOVEFAILED=1")
    )
    if defined RUN if not defined MOVEFAILED (del "%OUT%\%%~nxF.unfinished")
    call :describe
    for /f "usebackq tokens=1-5 eol=| delims=|" %%a in ("%RESULTFILE%") do (
      echo "%%~nxF": %%a
      >>"%CSV%" echo "%%b","%%~nxF",%%c"%%d",%%e
    )
  )
)
popd
if exist "%RESULTFILE%" del "%RESULTFILE%"
if defined STOP echo The desktop cannot be typed into: the remaining files are left for the next run.
call :logfolder
echo %TOTAL% file(s): %REPAIRED% repaired, %SKIPPED% skipped, %FAILED% failed. Record: "%CSV%". Ombravel's log: "%LOGFOLDER%".
if defined STOP exit /b 1
if %FAILED% gtr 0 exit /b 1
exit /b 0

rem What the loop does with the file (ACTION), from what it found beside the output; the start of
rem its run.
:begin
set /a TOTAL+=1
set "RUN="
set "RUNFAILED="
set "STATUS="
set "NOTE="
set "ACTION=run"
if defined UNFINISHED set "NOTE=the leftovers of an unfinished run are in failed\; "
if defined OLDLOG set "NOTE=the log of an earlier run is in failed\; "
if defined DONE set "ACTION=skip"
if defined MOVEFAILED set "ACTION=stuck"
if defined NONAME set "ACTION=noname"
if "%ACTION%"=="run" set "RUN=1"
call :clock
set /a STARTED=NOW
goto :eof

rem The end of a run: its exit status (still in ERRORLEVEL), its duration and its meaning.
:ended
set "STATUS=%ERRORLEVEL%"
call :clock
set /a SECONDS=NOW-STARTED
if %SECONDS% lss 0 set /a SECONDS+=86400
if not "%STATUS%"=="0" set "RUNFAILED=1"
if "%STATUS%"=="6" set "STOP=1"
goto :eof

rem The file's result, one line in RESULTFILE for the loop to print and record: the text after
rem its name | the end of its run | its exit status and a comma | the meaning | the seconds.
:describe
if not "%ACTION%"=="run" call :clock
if "%ACTION%"=="skip" (
  set /a SKIPPED+=1
  if defined LOGONLY (
    >"%RESULTFILE%" echo skipped, the log already exists^|%ENDED%^|,^|skipped, the log already exists^|0
  ) else (
    >"%RESULTFILE%" echo skipped, the output already exists^|%ENDED%^|,^|skipped, the output already exists^|0
  )
  goto :eof
)
set "COUNT=FAILED"
if defined RUN if not defined RUNFAILED set "COUNT=REPAIRED"
set /a %COUNT%+=1
if "%ACTION%"=="noname" (
  >"%RESULTFILE%" echo no file name, nothing done^|%ENDED%^|,^|no file name, nothing done^|0
  goto :eof
)
if "%ACTION%"=="stuck" (
  >"%RESULTFILE%" echo what an earlier run left could not be moved to failed\, not repaired^|%ENDED%^|,^|what an earlier run left could not be moved to failed\^|0
  goto :eof
)
call :meaning %STATUS%
set "TAIL="
if defined LEFT set "TAIL=; what it left is in failed\"
if defined MOVEFAILED set "TAIL=; what it left could not be moved to failed\ (the next pass moves it)"
>"%RESULTFILE%" echo %NOTE%exit status %STATUS%, %MEANING%%TAIL%^|%ENDED%^|%STATUS%,^|%MEANING%^|%SECONDS%
goto :eof

rem OUTFOLDER\failed, made when the first leftovers go there.
:failedfolder
if not exist "%FAILEDDIR%\" mkdir "%FAILEDDIR%"
goto :eof

:meaning
set "MEANING=an exit status Ombravel does not use"
if "%1"=="0" set "MEANING=completed, the files are there"
if "%1"=="1" set "MEANING=command line refused (see Ombravel's log)"
if "%1"=="2" set "MEANING=mpeg2repair could not be started or driven, or lost the keyboard focus"
if "%1"=="3" set "MEANING=aborted by the user"
if "%1"=="4" set "MEANING=an error stopped the run (see Ombravel's log)"
if "%1"=="5" set "MEANING=mpeg2repair failed (did not complete, timed out or wrote no output)"
if "%1"=="6" set "MEANING=the desktop could not be typed into"
goto :eof

rem NOW: seconds since midnight; ENDED: the date and time as cmd.exe shows them. TIME reads
rem 19:05:03.27 on Windows (24 hours, the separators of the regional settings) and may read
rem 7:05 PM elsewhere; both are understood, the second to the minute.
:clock
set "T=%TIME%"
if "%T:~0,1%"==" " set "T=%T:~1%"
set "ENDED=%DATE% %T%"
set "H=0" & set "M=0" & set "S=0" & set "X="
for /f "tokens=1-4 delims=:., " %%a in ("%T%") do (
  set "H=%%a"
  set "M=%%b"
  set "S=%%c"
  set "X=%%d"
)
if /i "%S%"=="AM" (set "X=AM" & set "S=0")
if /i "%S%"=="PM" (set "X=PM" & set "S=0")
set "H=0%H%"
set "M=0%M%"
set "S=0%S%"
set /a "HH=1%H:~-2%-100, MM=1%M:~-2%-100, SS=1%S:~-2%-100"
if /i "%X%"=="PM" if %HH% lss 12 set /a HH+=12
if /i "%X%"=="AM" if %HH%==12 set /a HH=0
set /a "NOW=HH*3600+MM*60+SS"
goto :eof

rem Sizes of the log beside Ombravel.exe and of the one under LOCALAPPDATA ("none": missing).
:logsizes
set "BESIDESIZE=none"
set "LOCALSIZE=none"
if exist "%LOGBESIDE%" for %%L in ("%LOGBESIDE%") do set "BESIDESIZE=%%~zL"
if defined LOGLOCAL if exist "%LOGLOCAL%" for %%L in ("%LOGLOCAL%") do set "LOCALSIZE=%%~zL"
goto :eof

rem LOGFOLDER: where this pass's runs logged. The log that grew is the newer one; when neither
rem did, the one that exists, the folder of Ombravel.exe first.
:logfolder
call :logsizes
set "LOGFOLDER=%PROGRAMDIR%"
if not "%BESIDESIZE%"=="%BESIDEBEFORE%" goto :eof
if not "%LOCALSIZE%"=="%LOCALBEFORE%" goto locallog
if "%BESIDESIZE%"=="none" if not "%LOCALSIZE%"=="none" goto locallog
goto :eof
:locallog
set "LOGFOLDER=%LOCALDIR%\Ombravel"
goto :eof

rem LOCALDIR: the user's local application data folder as Ombravel finds it, from the user's
rem shell folder setting (its variables expanded); LOCALAPPDATA where the setting cannot be read.
:knownlocal
set "LOCALDIR="
for /f "tokens=3,*" %%a in ('reg query "HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders" /v "Local AppData" 2^>nul') do (
  if /i "%%a"=="REG_EXPAND_SZ" call set "LOCALDIR=%%b"
  if /i "%%a"=="REG_SZ" set "LOCALDIR=%%b"
)
rem A variable of the setting that this environment lacks expands to nothing, which leaves no
rem full path: the copy that the system keeps expanded is taken instead.
set "FULL="
if defined LOCALDIR if "%LOCALDIR:~1,1%"==":" set "FULL=1"
if defined LOCALDIR if "%LOCALDIR:~0,2%"=="\\" set "FULL=1"
if not defined FULL set "LOCALDIR="
if not defined LOCALDIR for /f "tokens=3,*" %%a in ('reg query "HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders" /v "Local AppData" 2^>nul') do (
  if /i "%%a"=="REG_SZ" set "LOCALDIR=%%b"
)
if not defined LOCALDIR if defined LOCALAPPDATA set "LOCALDIR=%LOCALAPPDATA%"
goto :eof

:usage
echo Repairs every *.mpg of INFOLDER into OUTFOLDER with Ombravel.
echo.
echo   repair-folder.cmd INFOLDER OUTFOLDER [switches for Ombravel]
echo.
echo Without a /TIMEOUT among the switches, each run gets /TIMEOUT 3600 (one hour); give
echo another with /TIMEOUT s. A file whose output exists is skipped; what a failed run left
echo goes to OUTFOLDER\failed, and each file gets a line in OUTFOLDER\repair-folder.csv.
echo.
echo Example: repair-folder.cmd "D:\Recordings" "D:\Repaired" /AT 2 /TIMEOUT 7200
exit /b 2
