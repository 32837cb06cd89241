# Roadflare: `make demo` sets up, builds, installs and renders the demo; `make test` runs the whole test suite.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: demo test bench build deps clean

deps:
	@bash scripts/deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j$(JOBS)

demo: build
	@bash scripts/install-plugins.sh $(BUILD)
	@bash scripts/render-demo.sh $(BUILD)

test: build
	cd $(BUILD) && xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure --no-tests=error

bench: build
	$(BUILD)/bench/roadflare_bench --benchmark_counters_tabular=true

clean:
	rm -rf $(BUILD)
