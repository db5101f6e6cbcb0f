# Klov: `make run` sets up, builds and starts the program; `make test` sets up, builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup page host run test test-host test-page test-e2e bench format clean

setup:
	@scripts/setup.sh

page: setup
	cd page && npm run --silent build

host: page
	cmake -S host -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKLOV_PAGE_DIST=$(CURDIR)/page/dist > /dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: host
	$(BUILD)/klov

test: host
	$(MAKE) --no-print-directory test-host test-page test-e2e

test-host:
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-page:
	cd page && npx svelte-check --tsconfig ./tsconfig.json --fail-on-warnings && npx vitest run

test-e2e:
	@if [ -f e2e/run.sh ]; then e2e/run.sh $(BUILD); fi

bench: host
	@for b in $(BUILD)/bench_*; do if [ -x "$$b" ]; then "$$b" || { echo "$$b failed"; exit 1; }; fi; done

format:
	find host -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) page/dist
