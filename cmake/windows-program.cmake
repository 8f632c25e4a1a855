# The Windows program ftpPX.exe (included by the top-level CMakeLists.txt
# instead of app/ when building for Windows).
