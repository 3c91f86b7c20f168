# Copies the page's files beside duxo.js and duxo.wasm, with the example drawing as plan.dwg,
# and names the service worker's cache after a digest of everything it caches, so that a
# rebuilt page replaces the copy a browser keeps offline.
foreach(name index.html style.css app.js worker.js zip.js sw.js)
  file(COPY_FILE ${WEB_DIR}/${name} ${PAGE_DIR}/${name})
endforeach()
file(COPY_FILE ${SAMPLE} ${PAGE_DIR}/plan.dwg)
set(digests "")
foreach(name index.html style.css app.js worker.js zip.js duxo.js duxo.wasm plan.dwg)
  file(SHA256 ${PAGE_DIR}/${name} digest)
  string(APPEND digests ${digest})
endforeach()
string(SHA256 version "${digests}")
string(SUBSTRING ${version} 0 16 version)
file(READ ${PAGE_DIR}/sw.js service_worker)
string(REPLACE "@CACHE_VERSION@" ${version} service_worker "${service_worker}")
file(WRITE ${PAGE_DIR}/sw.js "${service_worker}")
