# User-facing targets: make (build), make run, make test, make install, make uninstall,
# make bench, make fuzz, make clean.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
INSTALL_BUILD ?= build-release
JOBS       ?= $(shell nproc)
FUZZ_SECONDS ?= 60
FUZZ_RUNS ?= -1
SAMPLE     ?= tests/data/lmp/sample_doom2.lmp
PREFIX     ?= /usr/local
DESTDIR    ?=

.PHONY: all run test install uninstall bench fuzz clean setup

all: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

setup:
	@sh tools/setup.sh

# The project's own builds treat warnings as errors (ZORV_WERROR); a plain
# cmake configure does not. A build folder configured before the option
# existed is configured again with it.
WERROR_CACHED = $(shell grep -s '^ZORV_WERROR:BOOL=ON' $(1)/CMakeCache.txt)

$(BUILD)/build.ninja: | setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORV_WERROR=ON

$(ASAN_BUILD)/build.ninja: | setup
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZORV_SANITIZE=ON -DZORV_WERROR=ON

# The installed programs are an optimised build without the tests; the
# install strips them (the debug information stays in $(BUILD)).
$(INSTALL_BUILD)/build.ninja: | setup
	cmake -S . -B $(INSTALL_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORV_TESTS=OFF -DZORV_WERROR=ON

$(FUZZ_BUILD)/build.ninja: | setup
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORV_FUZZ=ON -DZORV_TESTS=OFF -DZORV_WERROR=ON

define configure_again_without_werror
ifneq ($(wildcard $(1)/CMakeCache.txt),)
ifeq ($(call WERROR_CACHED,$(1)),)
.PHONY: $(1)/build.ninja
endif
endif
endef
$(foreach dir,$(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(INSTALL_BUILD),$(eval $(call configure_again_without_werror,$(dir))))

# Builds only the program the sample run uses.
run: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target zorv
	@sh tools/run-sample.sh $(BUILD) $(SAMPLE)

# CMake's install rules do the work, from the optimised build, stripping the
# programs; the manifest of the install is $(INSTALL_BUILD)/install_manifest.txt,
# which `make uninstall` reads (it removes the files below the DESTDIR of
# that install).
install: $(INSTALL_BUILD)/build.ninja
	cmake --build $(INSTALL_BUILD) -j $(JOBS) --target zorv kelvad
	DESTDIR="$(DESTDIR)" cmake --install $(INSTALL_BUILD) --prefix "$(PREFIX)" --strip

uninstall:
	$(if $(DESTDIR),DESTDIR="$(DESTDIR)") cmake -DMANIFEST="$(abspath $(INSTALL_BUILD))/install_manifest.txt" -P tools/uninstall.cmake

test: $(BUILD)/build.ninja $(ASAN_BUILD)/build.ninja $(FUZZ_BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	sh tools/fuzz.sh $(FUZZ_BUILD) seeds


fuzz: $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	FUZZ_RUNS=$(FUZZ_RUNS) sh tools/fuzz.sh $(FUZZ_BUILD) run $(FUZZ_SECONDS)

bench: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target zorv zorv_bench
	$(BUILD)/zorv_bench

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(INSTALL_BUILD)
