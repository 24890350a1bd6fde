# A probe build of the plug-in for tests that drive an instance through the test host: the test
# build's objects with one effect definition compiled in, and the probe (InstanceProbe.cpp)
# through which a test reads and sets the instance's state and names the plug-in's log.
# Included by every test folder that makes such bundles.
set(QUORVEL_INSTANCE_PROBE_DIR "${CMAKE_CURRENT_LIST_DIR}")

# instance_probe_bundle(<target> <definition.xml>|COMPILED_IN)
function(instance_probe_bundle target definition)
  set(sources "${QUORVEL_INSTANCE_PROBE_DIR}/InstanceProbe.cpp")
  if(definition STREQUAL "COMPILED_IN")
    set(objects effects)
  else()
    set(embedded "${CMAKE_CURRENT_BINARY_DIR}/${target}_definition.cpp")
    add_custom_command(
      OUTPUT "${embedded}"
      COMMAND "${CMAKE_COMMAND}" "-DINPUT=${definition}" "-DOUTPUT=${embedded}"
              -P "${CMAKE_SOURCE_DIR}/effects/EmbedText.cmake"
      DEPENDS "${definition}" "${CMAKE_SOURCE_DIR}/effects/EmbedText.cmake"
      VERBATIM)
    list(APPEND sources "${embedded}")
    set(objects)
  endif()
  add_library(${target} MODULE ${sources})
  foreach(lib ofx core plugin effect overlays presets audio cuda_cpu ${objects})
    if(TARGET ${lib})
      target_link_libraries(${target} PRIVATE ${lib})
    endif()
  endforeach()
  target_link_libraries(${target} PRIVATE dep_pugixml dep_zlib Threads::Threads cudacpu)
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".ofx" OUTPUT_NAME quorvel
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/${target}/quorvel.ofx.bundle/Contents/Linux-x86-64"
    LINK_DEPENDS "${QUORVEL_INSTANCE_PROBE_DIR}/probe_exports.map")
  target_link_options(${target} PRIVATE
    "-Wl,--version-script=${QUORVEL_INSTANCE_PROBE_DIR}/probe_exports.map" "-Wl,--no-undefined")
endfunction()
