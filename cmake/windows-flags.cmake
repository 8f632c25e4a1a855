# Flags of every Windows target (included by the top-level CMakeLists.txt
# when cross-building).
#
# Reproducible: the same sources and settings give the same bytes from any
# folder and at any time. No file name of the build machine is compiled in
# (__FILE__ of asserts, the generated sources of the build folder), and the
# PE header carries no time stamp (its field stays 0). Everything else in
# the image already comes from the sources: file(GLOB) lists are sorted, and
# the version resource is written from FTPPX_VERSION.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
                    -ffile-prefix-map=${PROJECT_BINARY_DIR}/=build/)
add_link_options(-Wl,--no-insert-timestamp)

# Hardened on purpose rather than by the linker's defaults: address space
# layout randomisation with a 64-bit range, and no code run from data pages.
# Terminal-server aware: on a Remote Desktop host Windows applies none of
# its shims for old programs (per-user copies of the Windows folder's INI
# files and registry keys) to it.
# The stack protector's runtime (libssp) is linked in, as the rest of the
# runtime is, so the program still imports only system DLLs.
add_link_options(-Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va -Wl,--tsaware)
add_compile_options(-fstack-protector-strong)
add_link_options(-fstack-protector-strong -static)
