# Include paths that follow the layers.  Sources name headers by their
# folder ("pc/machine.h", "runtime/runtime.h"), so the folder must be found
# under its own name: each folder gets a directory of its own in the build
# tree holding one link named like the folder, and only a target of that
# folder puts it on its public include path.  A target then sees the
# headers of the folders it links, and an include pointing up or sideways
# fails to compile as well as failing the layer check.
set(KX_LAYER_INCLUDE_ROOT ${CMAKE_BINARY_DIR}/layer-include)

function(kx_layer_include_dir folder out)
  set(dir ${KX_LAYER_INCLUDE_ROOT}/${folder})
  if(NOT EXISTS ${dir}/${folder})
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${dir}/${folder} SYMBOLIC)
  endif()
  set(${out} ${dir} PARENT_SCOPE)
endfunction()

# The folder whose headers a target publishes.  Call once every target exists.
function(kx_layer_headers)
  set(table
    kx_keymap keymap
    kx_image image
    kx_pc pc   kx_dos pc   kx_shell pc
    kx_common common
    kx_runtime runtime   kx_xrunkit runtime
    kx_compiler compiler
    kx_irqbase irqbase
    kx_loader loader
    kx_editor workbench   kx_workbench_core workbench   kx_workbench workbench
    kx_workbench_files workbench   kx_workbench_designer workbench
    kx_helpview help   kx_help help
    kx_host host   kx_frontend host   kx_apps host   kx_hostpty host   kx host)
  list(LENGTH table n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET table ${i} target)
    list(GET table ${j} folder)
    if(NOT TARGET ${target})
      message(FATAL_ERROR "layer table: no target ${target}")
    endif()
    kx_layer_include_dir(${folder} dir)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      target_include_directories(${target} INTERFACE ${dir})
    elseif(type STREQUAL "EXECUTABLE")
      target_include_directories(${target} PRIVATE ${dir})
    else()
      target_include_directories(${target} PUBLIC ${dir})
    endif()
  endforeach()
endfunction()
