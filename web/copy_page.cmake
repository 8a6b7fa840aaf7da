# Copies the viewer page and the three.js modules it loads into DEST. Without node_modules the page
# files are still copied and the three.js ones removed, so that `tendrilla view` refuses to start
# with a clear message instead of serving a page that cannot load.
set(three ${SOURCE_DIR}/node_modules/three)
file(MAKE_DIRECTORY ${DEST})
foreach(f index.html viewer.js viewer.css)
  file(COPY_FILE ${SOURCE_DIR}/web/${f} ${DEST}/${f} ONLY_IF_DIFFERENT)
endforeach()
set(npm_files
  "build/three.module.js|three.module.js"
  "build/three.core.js|three.core.js"
  "examples/jsm/controls/OrbitControls.js|controls/OrbitControls.js"
  "examples/jsm/loaders/GLTFLoader.js|loaders/GLTFLoader.js"
  "examples/jsm/utils/BufferGeometryUtils.js|utils/BufferGeometryUtils.js"
  "examples/jsm/utils/SkeletonUtils.js|utils/SkeletonUtils.js")
set(have_all TRUE)
foreach(pair ${npm_files})
  string(REPLACE "|" ";" parts "${pair}")
  list(GET parts 0 from)
  if(NOT EXISTS ${three}/${from})
    set(have_all FALSE)
  endif()
endforeach()
if(have_all)
  foreach(pair ${npm_files})
    string(REPLACE "|" ";" parts "${pair}")
    list(GET parts 0 from)
    list(GET parts 1 to)
    get_filename_component(dir ${DEST}/lib/${to} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(COPY_FILE ${three}/${from} ${DEST}/lib/${to} ONLY_IF_DIFFERENT)
  endforeach()
else()
  file(REMOVE_RECURSE ${DEST}/lib)
  message(WARNING "three.js is not in ${three}: `tendrilla view` will not start until scripts/npm_deps.sh has installed it and the build runs again")
endif()
