"""The benchmark runner's own checks: pinning on machines of any size, the README's figures
following the stored results, and the rows that moved since the previous report."""

import argparse
import copy
import json
import os
import shutil
import tempfile
import unittest

import judging
import rendering
import run
import runner

RESULTS = os.path.join(runner.ROOT, "docs", "benchmarks.json")


class Pinning(unittest.TestCase):
    def test_cores_from_the_machine(self):
        # (cores available, single-threaded core, 8-thread cores, what the report says)
        table = [
            ({0}, "0", "0", "the 1 core 0"),
            ({0, 1}, "1", "0,1", "the 2 cores 0,1"),
            ({4, 5, 6, 7}, "5", "4,5,6,7", "the 4 cores 4,5,6,7"),
            (set(range(15)), "1", "2,3,4,5,6,7,8,9", "cores 2,3,4,5,6,7,8,9"),
        ]
        for available, single, multi, said in table:
            with self.subTest(available=available):
                self.assertEqual(runner.pinning(available), (single, multi))
                self.assertIn(f"8-thread cases on {said}", rendering.pinning_line(single, multi))
                self.assertEqual(len(rendering.expand_cores(multi)), min(len(available), 8))

    def test_taskset_ranges(self):
        self.assertEqual(rendering.expand_cores("4-7,9"), [4, 5, 6, 7, 9])


class ReadmeFigures(unittest.TestCase):
    def setUp(self):
        with open(RESULTS) as f:
            self.results = json.load(f)
        with open(os.path.join(runner.ROOT, "README.md")) as f:
            self.readme = f.read()

    def test_a_new_median_changes_the_readme(self):
        changed = copy.deepcopy(self.results)
        changed["medians"]["push_back/ovra"] = changed["medians"]["push_back/std_vector"] * 0.5
        text = rendering.with_readme_blocks(self.readme, changed)
        self.assertIn("| `std::vector::push_back` | 0.50 |", text)
        self.assertEqual(rendering.with_readme_blocks(text, self.results), self.readme)

    def test_a_missing_block_is_an_error(self):
        with self.assertRaises(ValueError):
            rendering.with_readme_blocks("no figures here\n", self.results)

    def test_a_case_left_out_shows_as_not_available(self):
        partial = copy.deepcopy(self.results)
        del partial["medians"]["walk/ovra"]
        self.assertIn("| n/a / ", rendering.readme_blocks(partial)["figures"])


class MovedRows(unittest.TestCase):
    """A report against the one it replaces: the stored results as the previous report, and
    some medians of ovra scaled."""

    GROWTH = "doubling growth, n = 1000 | limit: malloc + memmove + free"
    HUGE = ("doubling growth, n = 10^7 | malloc + memmove + free, std::vector | "
            "glibc.malloc.hugetlb=1")

    def setUp(self):
        with open(RESULTS) as f:
            self.before = json.load(f)
        self.before.pop("previous", None)
        self.before.pop("reasons", None)

    def after(self, scale):
        """The report after the medians of the given ids were multiplied."""
        results = copy.deepcopy(self.before)
        results["previous"] = judging.previous_record(self.before)
        results["reasons"] = {}
        for key, factor in scale.items():
            results["medians"][key] *= factor
        return results

    def test_rows_moved_beyond_twice_either_way_are_flagged(self):
        # (scale of the limit's median, flagged): the factor is 2 either way, exclusive.
        for factor, flagged in ((1.9, False), (0.6, False), (2.1, True), (0.45, True)):
            with self.subTest(factor=factor):
                results = self.after({"grow/malloc_memmove/1000": factor})
                keys = [k for k, _, _, _ in judging.moved_rows(results)]
                self.assertEqual(keys, [self.GROWTH] if flagged else [])

    def test_fresh_page_columns_are_rows_of_their_own(self):
        results = self.after({"fresh+hugetlb:grow/ovra/10000000": 3})
        self.assertEqual([k for k, _, _, _ in judging.moved_rows(results)], [self.HUGE])

    def test_the_report_gives_each_reason_and_check_wants_one(self):
        results = self.after({"grow/malloc_memmove/1000": 3})
        self.assertIn(f"| {self.GROWTH} |", rendering.report(results))
        self.assertIn("**no reason given**", rendering.report(results))
        with tempfile.TemporaryDirectory() as docs:
            args = argparse.Namespace(docs=docs, readme=None,
                                      results=os.path.join(docs, "benchmarks.json"))
            with open(os.path.join(docs, "benchmarks.md"), "w") as f:
                f.write(rendering.report(results))
            self.assertEqual(run.check(results, args), 1)
            run.record_reasons(results, [(self.GROWTH, "the heap moved the block")])
            with open(os.path.join(docs, "benchmarks.md"), "w") as f:
                f.write(rendering.report(results))
            self.assertEqual(run.check(results, args), 0)
        self.assertIn(f"| {self.GROWTH} | ", rendering.report(results))
        self.assertIn("| the heap moved the block |", rendering.report(results))

    def test_a_reason_for_a_row_that_did_not_move_is_refused(self):
        results = self.after({"grow/malloc_memmove/1000": 3})
        with self.assertRaisesRegex(ValueError, "the rows that did: " + self.GROWTH):
            run.record_reasons(results, [("segment walk summing 2048^2 | limit: pointer loop",
                                          "noise")])
        self.assertEqual(results["reasons"], {})

    def test_without_a_previous_report_nothing_is_flagged(self):
        self.assertEqual(judging.moved_rows(self.before), [])
        self.assertNotIn("since the previous report", rendering.report(self.before))


if __name__ == "__main__":
    unittest.main()
