# Writes the site's service worker (sw.js) from its template: the names of
# the site's files, and a version made of their contents. Run as
# cmake -DSITE=DIR -DTEMPLATE=FILE -P web-sw.cmake.
file(GLOB names RELATIVE ${SITE} ${SITE}/*)
list(REMOVE_ITEM names sw.js)
list(SORT names)
set(contents "")
set(quoted "'./'")
foreach(name IN LISTS names)
  file(SHA256 ${SITE}/${name} digest)
  string(APPEND contents "${name} ${digest}\n")
  string(APPEND quoted ", '${name}'")
endforeach()
string(SHA256 version "${contents}")
string(SUBSTRING ${version} 0 16 version)
file(READ ${TEMPLATE} worker)
string(REPLACE "@MAZE_SITE_FILES@" "${quoted}" worker "${worker}")
string(REPLACE "@MAZE_SITE_VERSION@" "${version}" worker "${worker}")
file(WRITE ${SITE}/sw.js "${worker}")
