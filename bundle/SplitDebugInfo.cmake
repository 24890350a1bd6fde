# Copies the debug information of a linked binary into the file that debuggers look up by the
# binary's build id: DEBUG_DIR/.build-id/<first two hex digits>/<the rest>.debug. The binary
# itself keeps its debug information; the install step strips it.
# cmake -DBINARY=... -DDEBUG_DIR=... -DOBJCOPY=... -DREADELF=... -P SplitDebugInfo.cmake
execute_process(COMMAND "${READELF}" -n "${BINARY}" OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
if(NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
  message(FATAL_ERROR "${BINARY} has no build id")
endif()
# Only the current binary's file is kept: an older one would match no binary of this tree.
file(REMOVE_RECURSE "${DEBUG_DIR}/.build-id")
file(MAKE_DIRECTORY "${DEBUG_DIR}/.build-id/${CMAKE_MATCH_1}")
execute_process(COMMAND "${OBJCOPY}" --only-keep-debug --compress-debug-sections=zlib "${BINARY}"
                        "${DEBUG_DIR}/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug"
                COMMAND_ERROR_IS_FATAL ANY)
