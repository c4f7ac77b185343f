@echo off
rem Repairs every *.mpg of a folder with Ombravel, one file after another.
rem
rem   repair-folder.cmd INFOLDER OUTFOLDER [/SETTLE n] [switches for Ombravel]
rem
rem Each INFOLDER\name.mpg is repaired into OUTFOLDER\name.mpg by "Ombravel /BATCH", with the
rem switches given (for example /SAT, /AT 2, /TIMEOUT 7200); without a /TIMEOUT among them,
rem /TIMEOUT 3600 is added. Ombravel.exe is taken from the folder above this script's.
rem
rem Only whole recordings: each run gets Ombravel's /SETTLE n (10 minutes unless /SETTLE n is
rem given; /SETTLE 0: none), so a recording written to in the last n minutes (still being
rem recorded or copied in) is not started: it is "still being written" (exit status 7) and
rem left for the next pass. Ombravel asks Windows for the file's last write time; cmd.exe only
rem shows times to the minute, in the regional format, which cannot be compared reliably.
rem
rem INFOLDER and OUTFOLDER must be two folders: a probe file written in OUTFOLDER must not
rem appear in INFOLDER, so a second name of one folder (a mapped drive beside its UNC path, a
rem junction, a link) is refused too. A file is done when its output exists (with /LOGONLY
rem among the switches, its log name.mpg.txt), is newer than its recording, and no run of it
rem is unfinished: such a file is skipped, counted in the summary and not written again into
rem the record. "xcopy /L /D" compares the two last write times: it lists the recording only
rem when it is newer than the output; it copies nothing. An output older than its recording
rem (the recording was replaced) is set aside in failed\ and the file repaired again.
rem
rem Before each run the script marks it with OUTFOLDER\name.mpg.unfinished, and removes the
rem mark once the run has ended and its result is settled. It notes what exists of the output
rem and its .txt before the run; after a run that ends with any exit status but 0 only what
rem appeared or changed during the run is moved into OUTFOLDER\failed\ (what was there before
rem stays where it was, and the record says so). Nothing there is written over: a later
rem failure's files are "name (2).mpg" and "name (2).mpg.txt", and so on; nothing is deleted.
rem Exit status 6 (the desktop cannot be typed into) stops the pass: the remaining files are
rem left for the next one.
rem
rem Before each run a line "[n/N] hh:mm name" (n of the N recordings, the time it starts);
rem after it the outcome, Ombravel's own line about the cause (its standard output under
rem /BATCH), where the files are and about how long the rest of the pass takes, from the runs
rem so far. OUTFOLDER\repair-folder.csv gets one line per run: the start of the pass, the end
rem of the run, name, exit status, meaning, cause, seconds, where its files are. A summary
rem ends the list with the pass's time and names the record and the folder of Ombravel's log
rem (beside Ombravel.exe, or Ombravel in the user's local application data folder, found as
rem Ombravel finds it: from the user's shell folder setting, LOCALAPPDATA only where that
rem cannot be read).
rem ERRORLEVEL afterwards: 0 when no file failed, 1 when any did or the pass was stopped, 2 when
rem nothing could be done.
rem
rem How names are kept intact: a file name is only ever used as the loop's FOR variable (%%F),
rem which cmd.exe substitutes after it has expanded %...% and split the line into commands, and
rem with delayed expansion off, which would eat "!" and "^" in it. A name is never passed as a
rem CALL argument and never expanded twice, so "&", "%", "^", "!", ";", "(", ")" and blanks
rem reach Ombravel as they are. The subroutines work without the name and hand their results
rem back in variables that hold this script's own text; the lines for the console and the
rem record go through RESULTFILE, read back by FOR /F, so that the name and the result meet
rem only as FOR variables. Ombravel's cause line (which may hold a name) is the one text put
rem into a variable: :quotecause doubles its quotes for the record, after which each of its
rem characters is inside quotes when cmd.exe reads the line. Inside the loop every IF has its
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
set "SETTLE=10"
:switches
if "%~1"=="" goto checks
if /i "%~1"=="/SETTLE" goto settle
if /i "%~1"=="/TIMEOUT" set "TIMEOUTGIVEN=1"
if /i "%~1"=="/LOGONLY" set "LOGONLY=1"
rem /BATCH is always given; twice would make Ombravel refuse the command line.
if /i not "%~1"=="/BATCH" set SWITCHES=%SWITCHES% %1
shift
goto switches
:settle
set "SETTLE=%~2"
shift
shift
set "NOTNUMBER="
if not defined SETTLE set "NOTNUMBER=1"
if defined SETTLE for /f "delims=0123456789" %%x in ("%SETTLE%") do set "NOTNUMBER=1"
if defined SETTLE if not "%SETTLE:~0,6%"=="%SETTLE%" set "NOTNUMBER=1"
if defined NOTNUMBER (
  echo /SETTLE takes the minutes a recording must be left unchanged, 0 to 999999.
  exit /b 2
)
goto switches

:checks
if not defined TIMEOUTGIVEN set "SWITCHES=%SWITCHES% /TIMEOUT 3600"
set "SETTLE=000000%SETTLE%"
set /a SETTLE=1%SETTLE:~-6%-1000000
if %SETTLE% gtr 0 set "SWITCHES=%SWITCHES% /SETTLE %SETTLE%"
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
if /i "%INSAME%"=="%OUTSAME%" goto samefolder
if exist "%OUT%\" goto probe
mkdir "%OUT%"
if errorlevel 1 (
  echo The output folder could not be created.
  exit /b 2
)
:probe
rem Two names of one folder: what is written under one appears under the other.
set "PROBE=repair-folder-probe-%RANDOM%%RANDOM%.tmp"
if exist "%OUT%\%PROBE%" goto probe
if exist "%IN%\%PROBE%" goto probe
type nul >"%OUT%\%PROBE%"
if not exist "%OUT%\%PROBE%" (
  echo The output folder cannot be written.
  exit /b 2
)
set "SAMEFOLDER="
if exist "%IN%\%PROBE%" set "SAMEFOLDER=1"
del "%OUT%\%PROBE%"
if defined SAMEFOLDER goto samefolder
goto repairall
:samefolder
echo INFOLDER and OUTFOLDER are the same folder: give the repaired files a folder of their own.
exit /b 2

:repairall
set "CSV=%OUT%\repair-folder.csv"
set "FAILEDDIR=%OUT%\failed"
set "HEADER=Pass,Ended,File,Status,Meaning,Cause,Seconds,Files"
call :recordheader
if not exist "%CSV%" >"%CSV%" echo %HEADER%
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
set "WORK=%TEMP%"
if not defined TEMP set "WORK=%OUT%"
set "WORK=%WORK%\repair-folder-%RANDOM%%RANDOM%"
set "RESULTFILE=%WORK%.tmp"
set "CAUSEFILE=%WORK%-cause.tmp"
set "CAUSELINE=%WORK%-line.tmp"
set /a TOTAL=0, REPAIRED=0, SKIPPED=0, FRESH=0, FAILED=0, RUNS=0, RUNSECONDS=0, TODO=0, INDEX=0
set "STOP="
call :clock
set "PASS=%ENDED%"
set /a PASSSTARTED=NOW
rem From inside the folder: a wildcard with the folder in front breaks on blanks or quotes.
pushd "%IN%"
rem N, and the files that look to be run (no output yet), for the estimate of the time left.
for %%F in (*.mpg) do (
  set /a TOTAL+=1
  if not defined LOGONLY if not exist "%OUT%\%%~nxF" (set /a TODO+=1)
  if defined LOGONLY if not exist "%OUT%\%%~nxF.txt" (set /a TODO+=1)
)
rem Per file: done only when the output is newer than its recording (xcopy lists the recording,
rem one line above its count, when it is the newer of the two); what an unfinished run left, a
rem stale output and a log alone go aside before the run; the cause is the last line Ombravel
rem wrote to its standard output, after a first line "-" (Wine's cmd.exe leaves the block at a
rem FOR /F that reads no line).
for %%F in (*.mpg) do (
  if not defined STOP (
    set "UNFINISHED="
    set "DONE="
    set "STALE="
    set "OLDLOG="
    set "NONAME="
    set "MOVEFAILED="
    set "ASIDE="
    set "MOVEOUT="
    set "MOVETXT="
    set "HADOUTPUT="
    set "CAUSE=-"
    set /a INDEX+=1
    if "%%~nxF"=="" (set "NONAME=1")
    if exist "%OUT%\%%~nxF.unfinished" (set "UNFINISHED=1")
    if not defined LOGONLY if exist "%OUT%\%%~nxF" (set "HADOUTPUT=1")
    if defined LOGONLY if exist "%OUT%\%%~nxF.txt" (set "HADOUTPUT=1")
    if not defined UNFINISHED if defined HADOUTPUT (
      if not defined LOGONLY (xcopy /L /D /Y /H "%%~fF" "%OUT%\" <nul >"%RESULTFILE%" 2>nul)
      if defined LOGONLY (xcopy /L /D /Y /H "%%~fF" "%OUT%\%%~nxF.txt" <nul >"%RESULTFILE%" 2>nul)
      call :newer
    )
    if defined HADOUTPUT if not defined UNFINISHED if not defined STALE (set "DONE=1")
    if not defined UNFINISHED if not defined DONE if not defined LOGONLY if not exist "%OUT%\%%~nxF" if exist "%OUT%\%%~nxF.txt" (set "OLDLOG=1")
    if defined UNFINISHED (set "ASIDE=1")
    if defined STALE (set "ASIDE=1")
    if defined OLDLOG (set "ASIDE=1")
    if defined ASIDE (
      if exist "%OUT%\%%~nxF" (set "MOVEOUT=1")
      if exist "%OUT%\%%~nxF.txt" (set "MOVETXT=1")
    )
    if defined ASIDE (
      call :failedfolder
      set "SLOT="
      if not exist "%FAILEDDIR%\%%~nxF" if not exist "%FAILEDDIR%\%%~nxF.txt" (
        set "SLOT=1"
        if defined MOVEOUT (move "%OUT%\%%~nxF" "%FAILEDDIR%\%%~nxF" >nul)
        if defined MOVETXT (move "%OUT%\%%~nxF.txt" "%FAILEDDIR%\%%~nxF.txt" >nul)
      )
      for /l %%k in (2,1,999) do (
        if not defined SLOT (
          if not exist "%FAILEDDIR%\%%~nF (%%k)%%~xF" if not exist "%FAILEDDIR%\%%~nF (%%k)%%~xF.txt" (
            set "SLOT=%%k"
            if defined MOVEOUT (move "%OUT%\%%~nxF" "%FAILEDDIR%\%%~nF (%%k)%%~xF" >nul)
            if defined MOVETXT (move "%OUT%\%%~nxF.txt" "%FAILEDDIR%\%%~nF (%%k)%%~xF.txt" >nul)
          )
        )
      )
      if defined MOVEOUT if exist "%OUT%\%%~nxF" (set "MOVEFAILED=1")
      if defined MOVETXT if exist "%OUT%\%%~nxF.txt" (set "MOVEFAILED=1")
    )
    call :begin
    if defined RUN (
      set "OUTBEFORE=none"
      set "TXTBEFORE=none"
      if exist "%OUT%\%%~nxF" (for %%A in ("%OUT%\%%~nxF") do set "OUTBEFORE=%%~zA %%~tA")
      if exist "%OUT%\%%~nxF.txt" (for %%A in ("%OUT%\%%~nxF.txt") do set "TXTBEFORE=%%~zA %%~tA")
      call :progress
      for /f "usebackq tokens=1,2 delims=|" %%a in ("%RESULTFILE%") do (echo [%%a] %%b %%~nxF)
      type nul >"%OUT%\%%~nxF.unfinished"
      >"%CAUSEFILE%" echo -
      >>"%CAUSEFILE%" "%OMBRAVEL%" /BATCH%SWITCHES% "%%~fF" "%OUT%\%%~nxF"
      call :ended
      for /f "usebackq delims= eol=|" %%c in ("%CAUSEFILE%") do (set "CAUSE=%%c")
      set "OUTAFTER=none"
      set "TXTAFTER=none"
      if exist "%OUT%\%%~nxF" (for %%A in ("%OUT%\%%~nxF") do set "OUTAFTER=%%~zA %%~tA")
      if exist "%OUT%\%%~nxF.txt" (for %%A in ("%OUT%\%%~nxF.txt") do set "TXTAFTER=%%~zA %%~tA")
      call :written
    )
    if defined LEFT (
      call :failedfolder
      set "SLOT="
      if not exist "%FAILEDDIR%\%%~nxF" if not exist "%FAILEDDIR%\%%~nxF.txt" (
        set "SLOT=1"
        if defined MOVEOUT (move "%OUT%\%%~nxF" "%FAILEDDIR%\%%~nxF" >nul)
        if defined MOVETXT (move "%OUT%\%%~nxF.txt" "%FAILEDDIR%\%%~nxF.txt" >nul)
      )
      for /l %%k in (2,1,999) do (
        if not defined SLOT (
          if not exist "%FAILEDDIR%\%%~nF (%%k)%%~xF" if not exist "%FAILEDDIR%\%%~nF (%%k)%%~xF.txt" (
            set "SLOT=%%k"
            if defined MOVEOUT (move "%OUT%\%%~nxF" "%FAILEDDIR%\%%~nF (%%k)%%~xF" >nul)
            if defined MOVETXT (move "%OUT%\%%~nxF.txt" "%FAILEDDIR%\%%~nF (%%k)%%~xF.txt" >nul)
          )
        )
      )
      set "MOVEFAILED="
      if defined MOVEOUT if exist "%OUT%\%%~nxF" (set "MOVEFAILED=1")
      if defined MOVETXT if exist "%OUT%\%%~nxF.txt" (set "MOVEFAILED=1")
    )
    if defined RUN if not defined MOVEFAILED (del "%OUT%\%%~nxF.unfinished")
    call :describe
    call :quotecause
    if defined RECORD (
      for /f "usebackq tokens=1-8 eol=| delims=|" %%a in ("%RESULTFILE%") do (
        for /f "usebackq delims= eol=|" %%i in ("%CAUSELINE%") do (
          if "%%f"=="failed" if "%%g"=="-" (
            echo "%%~nxF": %%a; its files are in failed\ as "%%~nxF", the next pass repairs it again
            >>"%CSV%" echo "%PASS%","%%b","%%~nxF",%%c"%%d",%%i,%%e,"failed\%%~nxF"
          )
          if "%%f"=="failed" if not "%%g"=="-" (
            echo "%%~nxF": %%a; its files are in failed\ as "%%~nF %%g%%~xF", the next pass repairs it again
            >>"%CSV%" echo "%PASS%","%%b","%%~nxF",%%c"%%d",%%i,%%e,"failed\%%~nF %%g%%~xF"
          )
          if not "%%f"=="failed" (
            echo "%%~nxF": %%a
            >>"%CSV%" echo "%PASS%","%%b","%%~nxF",%%c"%%d",%%i,%%e,"%%f"
          )
          if defined CAUSED (echo   Ombravel: %%i)
          if not "%%h"=="-" (echo   %%h)
        )
      )
    )
  )
)
popd
for %%T in ("%RESULTFILE%" "%CAUSEFILE%" "%CAUSELINE%") do if exist "%%~T" del "%%~T"
if defined STOP echo The desktop cannot be typed into: the remaining files are left for the next run.
call :logfolder
call :passtime
echo %TOTAL% file(s): %REPAIRED% repaired, %SKIPPED% skipped as done, %FRESH% still being written, %FAILED% failed; the pass took %PASSTIME%. Record: "%CSV%". Ombravel's log: "%LOGFOLDER%".
if defined STOP exit /b 1
if %FAILED% gtr 0 exit /b 1
exit /b 0

rem STALE when the xcopy listing in RESULTFILE has a line above its count: the recording is
rem newer than its output.
:newer
set /a LINES=0
for /f "usebackq delims=" %%l in ("%RESULTFILE%") do set /a LINES+=1
if %LINES% gtr 1 set "STALE=1"
goto :eof

rem What the loop does with the file (ACTION), from what it found beside the output; the start of
rem its run.
:begin
set "RUN="
set "RUNFAILED="
set "LEFT="
set "STATUS="
set "NOTE="
set "ACTION=run"
if defined UNFINISHED set "NOTE=the leftovers of an unfinished run are in failed\; "
if defined OLDLOG set "NOTE=the log of an earlier run is in failed\; "
if defined STALE set "NOTE=an output older than its recording is in failed\; "
if defined DONE set "ACTION=skip"
if defined MOVEFAILED set "ACTION=stuck"
if defined NONAME set "ACTION=noname"
if "%ACTION%"=="run" set "RUN=1"
if not defined HADOUTPUT if not "%ACTION%"=="skip" set /a TODO-=1
call :clock
set /a STARTED=NOW
goto :eof

rem The progress line's parts, for the loop to print with the name: n/N | hh:mm.
:progress
set "HM=0%HH%"
set "MN=0%MM%"
>"%RESULTFILE%" echo %INDEX%/%TOTAL%^|%HM:~-2%:%MN:~-2%
goto :eof

rem The end of a run: its exit status (still in ERRORLEVEL), its duration and its meaning.
:ended
set "STATUS=%ERRORLEVEL%"
call :clock
set /a SECONDS=NOW-STARTED
if %SECONDS% lss 0 set /a SECONDS+=86400
set /a RUNS+=1, RUNSECONDS+=SECONDS
if not "%STATUS%"=="0" if not "%STATUS%"=="7" set "RUNFAILED=1"
if "%STATUS%"=="6" set "STOP=1"
goto :eof

rem After a failed run: MOVEOUT and MOVETXT for what appeared or changed during it, LEFT when
rem there is any; KEPT when something was there before and is still as it was.
:written
set "MOVEOUT="
set "MOVETXT="
set "KEPT="
if not defined RUNFAILED goto :eof
if not "%OUTAFTER%"=="none" if not "%OUTAFTER%"=="%OUTBEFORE%" set "MOVEOUT=1"
if not "%TXTAFTER%"=="none" if not "%TXTAFTER%"=="%TXTBEFORE%" set "MOVETXT=1"
if not "%OUTBEFORE%"=="none" if not defined MOVEOUT set "KEPT=1"
if not "%TXTBEFORE%"=="none" if not defined MOVETXT set "KEPT=1"
if defined MOVEOUT set "LEFT=1"
if defined MOVETXT set "LEFT=1"
goto :eof

rem The file's result, one line in RESULTFILE for the loop to print and record: the text after
rem its name | the end of its run | its exit status and a comma | the meaning | the seconds |
rem where its files are ("failed" when in failed\) | the suffix of their names there ("-":
rem none) | the time the rest of the pass takes ("-" when nothing is left). RECORD: there is a
rem line to print and record (a file skipped as done has none).
:describe
set "RECORD=1"
if not "%ACTION%"=="run" call :clock
if "%ACTION%"=="skip" (
  set /a SKIPPED+=1
  set "RECORD="
  goto :eof
)
call :timeleft
set "COUNT=FAILED"
if defined RUN if not defined RUNFAILED set "COUNT=REPAIRED"
if "%STATUS%"=="7" set "COUNT=FRESH"
set /a %COUNT%+=1
if "%ACTION%"=="noname" (
  >"%RESULTFILE%" echo no file name, nothing done^|%ENDED%^|,^|no file name, nothing done^|0^|none^|-^|%LEFTTEXT%
  goto :eof
)
if "%ACTION%"=="stuck" (
  >"%RESULTFILE%" echo what an earlier run left could not be moved to failed\, not repaired^|%ENDED%^|,^|what an earlier run left could not be moved to failed\^|0^|left in OUTFOLDER^|-^|%LEFTTEXT%
  goto :eof
)
call :meaning %STATUS%
set "WHERE=none"
set "TAIL="
if "%STATUS%"=="0" set "WHERE=in OUTFOLDER"
if "%STATUS%"=="7" set "TAIL=; left for the next pass"
if defined RUNFAILED set "TAIL=; it wrote nothing"
if defined KEPT set "WHERE=left in OUTFOLDER, there before the run"
if defined KEPT set "TAIL=; the files that were there before are left in OUTFOLDER"
if defined LEFT set "WHERE=failed"
if defined LEFT set "TAIL="
if defined MOVEFAILED set "WHERE=left in OUTFOLDER"
if defined MOVEFAILED set "TAIL=; what it left could not be moved to failed\ (the next pass moves it)"
set "SUFFIX=-"
if "%WHERE%"=="failed" if not "%SLOT%"=="1" set "SUFFIX=(%SLOT%)"
>"%RESULTFILE%" echo %NOTE%exit status %STATUS%, %MEANING%%TAIL%^|%ENDED%^|%STATUS%,^|%MEANING%^|%SECONDS%^|%WHERE%^|%SUFFIX%^|%LEFTTEXT%
goto :eof

rem CAUSELINE: the cause as a field of the record, its quotes doubled ("" when there is none,
rem CAUSE "-"). Doubled, every character of it is inside quotes on the lines that read it.
:quotecause
set "CAUSED="
set "QUOTED=%CAUSE:"=""%"
if not "%QUOTED%"=="-" set "CAUSED=1"
if not defined CAUSED set "QUOTED="
>"%CAUSELINE%" echo "%QUOTED%"
goto :eof

rem LEFTTEXT: about how long the files still to run take, at the mean of the runs so far.
:timeleft
set "LEFTTEXT=-"
if defined STOP goto :eof
if %RUNS% equ 0 goto :eof
if %TODO% leq 0 goto :eof
set /a LEFTSECONDS=RUNSECONDS*TODO/RUNS
set /a LH=LEFTSECONDS/3600, LM=LEFTSECONDS/60%%60
set "LEFTTEXT=about %LM% min left"
if %LH% gtr 0 set "LEFTTEXT=about %LH% h %LM% min left"
if %LEFTSECONDS% lss 60 set "LEFTTEXT=less than a minute left"
goto :eof

rem PASSTIME: h:mm:ss since the pass started (a pass of more than a day reads as its rest).
:passtime
call :clock
set /a PS=NOW-PASSSTARTED
if %PS% lss 0 set /a PS+=86400
set /a PH=PS/3600, PM=PS/60%%60, PSS=PS%%60
set "PM=0%PM%"
set "PSS=0%PSS%"
set "PASSTIME=%PH%:%PM:~-2%:%PSS:~-2%"
goto :eof

rem OUTFOLDER\failed, made when the first leftovers go there.
:failedfolder
if not exist "%FAILEDDIR%\" mkdir "%FAILEDDIR%"
goto :eof

rem A record begun by an earlier version of this script, with other columns, is kept as
rem repair-folder-before.csv; this pass begins a new one.
:recordheader
if not exist "%CSV%" goto :eof
set "FIRST="
rem Its first line only, the header (Wine's cmd.exe does not leave a FOR by GOTO).
for /f "usebackq delims=" %%h in ("%CSV%") do (
  if not defined FIRST (set "FIRST=%%h")
)
if "%FIRST%"=="%HEADER%" goto :eof
if exist "%OUT%\repair-folder-before.csv" goto :eof
ren "%CSV%" repair-folder-before.csv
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
if "%1"=="7" set "MEANING=the recording is still being written"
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
echo   repair-folder.cmd INFOLDER OUTFOLDER [/SETTLE n] [switches for Ombravel]
echo.
echo Without a /TIMEOUT among the switches, each run gets /TIMEOUT 3600 (one hour); give
echo another with /TIMEOUT s. A recording written to in the last 10 minutes is left for the
echo next pass (/SETTLE n: n minutes; /SETTLE 0: no such check). A file whose output exists
echo and is newer than its recording is skipped; what a failed run wrote goes to
echo OUTFOLDER\failed, and each run gets a line in OUTFOLDER\repair-folder.csv.
echo.
echo Example: repair-folder.cmd "D:\Recordings" "D:\Repaired" /AT 2 /TIMEOUT 7200
exit /b 2
