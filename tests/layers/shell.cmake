# The real tree's layer table (REAL_MANIFEST, written by the build) with one more shell header
# that includes an engine header: the check must refuse it, as the shell reaches the engine only
# through the client library.
include("${REAL_MANIFEST}")
list(APPEND LAYER_zorbel_shell_core_FILES "${CMAKE_CURRENT_LIST_DIR}/shell/ShellReachingEngine.h")
