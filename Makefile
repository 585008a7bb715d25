# Two commands do everything on a fresh Debian 12 machine:
#   make run   - install what is missing, build, start the player
#   make test  - install what is missing, build, run every test
#   make test-scale - only the service tests on a throw-away PostgreSQL cluster and Ceph S3
#                     gateway (make test runs them too)
#   make package - the Debian packages ondrel, ondrel-cli and ondrel-server of the built tree
#                  (in build/packages), checked by lintian
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")

.PHONY: run test test-scale build setup setup-test setup-package configure bench package clean

run: setup build
	./$(BUILD_DIR)/ondrel

test: setup-test build
	cd $(BUILD_DIR) && ctest --output-on-failure --timeout 600 -j1

# The service suite once more on a throw-away PostgreSQL cluster and Ceph RADOS Gateway (S3).
test-scale: setup-test build
	bash tests/server/with_postgres.sh bash tests/server/with_ceph.sh $(BUILD_DIR)/tests/server_tests

setup:
	@bash scripts/setup.sh

setup-test:
	@bash scripts/setup.sh --test

setup-package:
	@bash scripts/setup.sh --package

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=Release

configure: $(BUILD_DIR)/CMakeCache.txt

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Packages what `build` built (nothing is compiled again), then lintian's verdict on them.
package: setup-package build
	bash packaging/build-debs.sh $(BUILD_DIR)
	lintian --fail-on error,warning --suppress-tags-from-file packaging/lintian-accepted $(BUILD_DIR)/packages/*.deb

bench: setup-test build
	bash bench/run_all.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
