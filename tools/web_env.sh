# web_env.sh -- sourced by the web scripts: installs what the web build needs and builds the page
# into build/web/site (and, with ROCKBLAST_WEB_TEST_PAGE=ON, the test page into build/web/test-site)
bash tools/install_deps.sh tools/web_packages.txt
command -v npm >/dev/null || bash tools/install_deps.sh tools/web_npm_package.txt
# Debian's emcc finds its JavaScript optimiser's parser here.
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S . -B build/web -DCMAKE_BUILD_TYPE=Release -DROCKBLAST_WERROR=ON \
    -DROCKBLAST_TESTS=OFF -DROCKBLAST_BENCH=OFF -DROCKBLAST_WEB_TEST_PAGE=${ROCKBLAST_WEB_TEST_PAGE:-OFF}
cmake --build build/web -j 2
