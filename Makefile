# rastix -- image processing plugin for Yorick.
#
#   make            build rastix.so (in build/)
#   make demo       run the demo on the bundled images
#   make check      build and run every test (core and built-ins)
#   make check-sanitize   the same tests under AddressSanitizer and
#                   UndefinedBehaviorSanitizer (in build-sanitize/)
#   make bench      build and run the benchmarks, quickly (each case for a
#                   short time, the thread tables at 2048 x 2048 only): a
#                   summary table per family and a plot of the ratios
#                   (build-bench/bench-ratios.png); `make bench FULL=1` is
#                   the full run, with steadier figures, 8192 x 8192
#                   thread tables and then the page benchmark
#   make bench-pages  the page benchmark alone: lines found on 48 rendered
#                   pages by page_lines and by Tesseract, scored against
#                   the truth (PAGES_SET=tuning for the tuning pages,
#                   PAGES_DETAIL=1 for a line per page and method)
#   make fuzz       run every fuzz target for FUZZ_SECONDS (in build-fuzz/;
#                   `make check` runs each briefly from a fixed seed)
#   make yorick     an interactive Yorick with the freshly built plugin
#   make batch JOB=pages|sky IN=folder OUT=folder [RANKS=n] [ARGS=...]
#                   the batch runner (tools/rastix-batch) with this build,
#                   n job processes (ARGS=--mpi: n MPI ranks)
#   make install    install into Yorick's folders (DESTDIR honoured)
#   make uninstall  remove what `make install` installed (DESTDIR honoured;
#                   reads the record installed beside the plugin, so it
#                   works from a fresh clone or after `make clean`)
#
# Each target first installs the Debian packages it needs when they are
# missing (tools/ensure-deps, with sudo when not root).

BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
YORICK ?= yorick

.PHONY: all deps configure build plugin demo batch check check-core check-sanitize bench bench-pages fuzz yorick install uninstall clean

all: build

deps:
	@tools/ensure-deps

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory

# The demo needs the plugin alone, not the test programs; the batch runner
# also the library it preloads into mpy.
plugin: configure
	@cmake --build $(BUILD) -j $(JOBS) --target rastix rastix_mpy_recv_fix -- --no-print-directory

demo: plugin
	@mkdir -p demo-out
	$(YORICK) -batch demo/demo.i $(BUILD)

batch: plugin
	@test -n "$(JOB)" -a -n "$(IN)" -a -n "$(OUT)" || { echo "usage: make batch JOB=pages|sky IN=folder OUT=folder [RANKS=n] [ARGS=...]"; exit 2; }
	@case "$(ARGS)" in *--mpi*|*--hostfile*|*--launcher*) tools/ensure-deps mpi ;; esac
	RASTIX_PLUGIN_DIR=$(abspath $(BUILD)) tools/rastix-batch $(if $(RANKS),-n $(RANKS)) $(ARGS) "$(JOB)" "$(OUT)" "$(IN)"

check: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@tools/run-fuzz check $(FUZZ_BUILD) $(JOBS)

check-sanitize: deps
	@cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRASTIX_SANITIZE=ON >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS) -- --no-print-directory
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS)

# Each benchmark prints its runs and a summary table per family (plain
# text: the programs choose no colour codes themselves); the ratios
# to the best alternative of each case are drawn (gnuplot) into BENCH_PLOT.
# The quick run measures each case for BENCH_MIN_TIME seconds (Google
# Benchmark's default, 0.5, in the full run); BENCH_ARGS go to the Google
# Benchmark programs, BENCH_THREAD_SIDES to bench_threads.
BENCH_PLOT ?= $(BENCH_BUILD)/bench-ratios.png
ifeq ($(FULL),1)
BENCH_MIN_TIME ?= 0.5
BENCH_THREAD_SIDES ?= 2048 8192
BENCH_PAGES_REPEAT ?= 5
else
BENCH_MIN_TIME ?= 0.05
BENCH_THREAD_SIDES ?= 2048
BENCH_PAGES_REPEAT ?= 3
endif
bench:
	@tools/ensure-deps bench
	@cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DRASTIX_BENCH=ON >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS) -- --no-print-directory
	@rm -f $(BENCH_BUILD)/bench-ratios.tsv
	@echo "$(if $(filter 1,$(FULL)),the full run: about 13 minutes,the quick run: about 5 minutes (make bench FULL=1: the full run, about 13 minutes))"
	@for b in $(BENCH_BUILD)/bench_*; do \
	  [ -x "$$b" ] || continue; echo; echo "== $$b"; \
	  case "$$b" in \
	    */bench_threads) $$b $(BENCH_THREAD_SIDES) || exit 1 ;; \
	    *) RASTIX_BENCH_PLOT_DATA=$(BENCH_BUILD)/bench-ratios.tsv \
	       $$b --benchmark_min_time=$(BENCH_MIN_TIME) $(BENCH_ARGS) || exit 1 ;; \
	  esac; \
	done
	@echo; echo "== bench/bench_pages.i"; $(YORICK) -batch bench/bench_pages.i $(BENCH_BUILD) $(BENCH_PAGES_REPEAT)
	@echo; echo "== bench/bench_image_files.i"; $(YORICK) -batch bench/bench_image_files.i $(BENCH_BUILD)
	@tools/bench-plot $(BENCH_BUILD)/bench-ratios.tsv $(BENCH_PLOT)
ifeq ($(FULL),1)
	@echo; echo "== bench/bench_page_score.i"; $(MAKE) --no-print-directory bench-pages
else
	@echo; echo "(the page benchmark against Tesseract: make bench-pages, or make bench FULL=1)"
endif

# The page benchmark: the set PAGES_SET rendered once into the bench build
# (again when the renderer changes), Tesseract's lines (bench/tess_lines)
# and page_lines on every page, one thread each, scored and tabled.
PAGES_SET ?= bench
PAGES_DIR ?= $(BENCH_BUILD)/pages-$(PAGES_SET)
bench-pages:
	@tools/ensure-deps bench
	@cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DRASTIX_BENCH=ON >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS) --target rastix tess_lines -- --no-print-directory
	@if [ ! -f $(PAGES_DIR)/pages.txt ] || [ tools/render-test-pages -nt $(PAGES_DIR)/pages.txt ]; then \
	  echo "rendering the $(PAGES_SET) pages into $(PAGES_DIR)"; rm -rf $(PAGES_DIR); \
	  tools/render-test-pages $(PAGES_SET) $(PAGES_DIR) >/dev/null || exit 1; fi
	@OMP_THREAD_LIMIT=1 $(BENCH_BUILD)/tess_lines $(PAGES_DIR) > $(PAGES_DIR)/tess+d.log
	@$(YORICK) -batch bench/bench_page_score.i $(BENCH_BUILD) $(PAGES_DIR) 1 $(if $(PAGES_DETAIL),detail)

fuzz:
	@tools/ensure-deps fuzz
	@tools/run-fuzz long $(FUZZ_BUILD) $(JOBS) $(FUZZ_SECONDS)

yorick: plugin
	RASTIX_PLUGIN_DIR=$(BUILD) $(YORICK) -i tools/dev.i

# Builds everything it installs (the plugin and the batch runner's mpy
# fix), whatever was built before.
install: configure
	@cmake --build $(BUILD) -j $(JOBS) --target rastix rastix_mpy_recv_fix -- --no-print-directory
	cmake --install $(BUILD)

uninstall:
	@DESTDIR="$(DESTDIR)" tools/uninstall $(YORICK)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
