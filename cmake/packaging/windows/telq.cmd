@echo off
rem telq, as the usage screen writes it: telq-w32.exe, from the folder of this file, with
rem the arguments given here; its exit code is this one.
"%~dp0telq-w32.exe" %*
exit /b %errorlevel%
