@echo off
rem Repairs every *.mpg of a folder with Ombravel, one file after another.
rem
rem   repair-folder.cmd INFOLDER OUTFOLDER [switches for Ombravel]
rem
rem Each INFOLDER\name.mpg is repaired into OUTFOLDER\name.mpg by "Ombravel /BATCH", with the
rem switches given (for example /SAT, /AT 2, /TIMEOUT 3600). Ombravel.exe is taken from the
rem folder above this script's. A file whose output already exists is skipped. One line per
rem file tells its exit status and what it means; a summary ends the list.
rem ERRORLEVEL afterwards: 0 when no file failed, 1 when any did, 2 when nothing could be done.
setlocal EnableExtensions DisableDelayedExpansion

if "%~2"=="" goto usage
set "IN=%~f1"
set "OUT=%~f2"
set "OMBRAVEL=%~dp0..\Ombravel.exe"
for %%P in ("%OMBRAVEL%") do set "OMBRAVEL=%%~fP"
shift
shift
set "SWITCHES="
:switches
if "%~1"=="" goto checks
set SWITCHES=%SWITCHES% %1
shift
goto switches

:checks
if not exist "%OMBRAVEL%" (
  echo Ombravel.exe was not found in the folder above this script.
  exit /b 2
)
if not exist "%IN%\" (
  echo The input folder does not exist.
  exit /b 2
)
if exist "%OUT%\" goto repairall
mkdir "%OUT%"
if errorlevel 1 (
  echo The output folder could not be created.
  exit /b 2
)

:repairall
set /a TOTAL=0, REPAIRED=0, SKIPPED=0, FAILED=0
rem From inside the folder: a wildcard with the folder in front breaks on blanks or quotes.
pushd "%IN%"
for %%F in (*.mpg) do call :repair "%%~fF" "%%~nxF"
popd
echo %TOTAL% file(s): %REPAIRED% repaired, %SKIPPED% skipped, %FAILED% failed.
if %FAILED% gtr 0 exit /b 1
exit /b 0

rem :repair FULLPATH NAME -- one file. File names are only ever used inside quotes, and not
rem inside parenthesised blocks, where a ")" of a name would end the block.
:repair
set /a TOTAL+=1
if not exist "%OUT%\%~2" goto run
set /a SKIPPED+=1
echo "%~2": skipped, the output already exists
goto :eof
:run
"%OMBRAVEL%" /BATCH%SWITCHES% "%~1" "%OUT%\%~2"
set STATUS=%ERRORLEVEL%
call :meaning %STATUS%
if "%STATUS%"=="0" (set /a REPAIRED+=1) else (set /a FAILED+=1)
echo "%~2": exit status %STATUS%, %MEANING%
goto :eof

:meaning
set "MEANING=an exit status Ombravel does not use"
if "%1"=="0" set "MEANING=completed, the files are there"
if "%1"=="1" set "MEANING=command line refused (see Ombravel.LOG)"
if "%1"=="2" set "MEANING=mpeg2repair could not be started or driven, or lost the keyboard focus"
if "%1"=="3" set "MEANING=aborted by the user"
if "%1"=="4" set "MEANING=an error stopped the run (see Ombravel.LOG)"
if "%1"=="5" set "MEANING=mpeg2repair failed (did not complete, timed out or wrote no output)"
if "%1"=="6" set "MEANING=the desktop could not be typed into (locked or disconnected): try again later"
goto :eof

:usage
echo Repairs every *.mpg of INFOLDER into OUTFOLDER with Ombravel.
echo.
echo   repair-folder.cmd INFOLDER OUTFOLDER [switches for Ombravel]
echo.
echo Example: repair-folder.cmd "D:\Recordings" "D:\Repaired" /AT 2 /TIMEOUT 3600
exit /b 2
