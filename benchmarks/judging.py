"""Judging: the ratio of ovra's median to the fastest peer's, against each case's target."""

from cases import CASES, HUGE_PAGE_CASES, HUGE_PAGE_COLUMNS


def judge(ratio, target, spread):
    """"met", "missed, within noise" (by less than the spread) or "missed"; "" untargeted."""
    if target is None:
        return ""
    if ratio <= target:
        return "met"
    if ratio <= target * (1 + spread):
        return "missed, within noise"
    return "missed"


def compare(medians, cvs, ovra_id, peers, target):
    """One comparison of ovra_id with the fastest of peers present; None when either is
    missing. The spread is the larger coefficient of variation of the two medians."""
    present = [p for p in peers if p in medians]
    if ovra_id not in medians or not present:
        return None
    best = min(present, key=lambda p: medians[p])
    ratio = medians[ovra_id] / medians[best]
    spread = max(cvs.get(ovra_id, 0.0), cvs.get(best, 0.0))
    return {"ovra": medians[ovra_id], "peer": medians[best], "peer_id": best, "ratio": ratio,
            "target": target, "status": judge(ratio, target, spread), "spread": spread}


def evaluate(medians, cvs):
    """One row per comparison of CASES whose medians are present, in the table's order."""
    rows = []
    for label, ovra_id, comparisons in CASES:
        for against, peers, target in comparisons:
            row = compare(medians, cvs, ovra_id, peers, target)
            if row:
                rows.append({"case": label, "against": against, **row})
    return rows


def evaluate_huge_pages(medians, cvs):
    """One row per case of HUGE_PAGE_CASES, with a comparison (or None) for each heap column;
    the keys of a column's medians carry its prefix."""
    rows = []
    for label, ovra_id, against, peers, targets in HUGE_PAGE_CASES:
        columns = []
        for (_, prefix, _), target in zip(HUGE_PAGE_COLUMNS, targets):
            c = compare(medians, cvs, prefix + ovra_id, [prefix + p for p in peers], target)
            if c:
                c["peer_id"] = c["peer_id"][len(prefix):]
            columns.append(c)
        if any(columns):
            rows.append({"case": label, "against": against, "columns": columns})
    return rows


# ---- Rows that moved since the previous report ---------------------------------------------
# A row's key names its case and what it is compared with (and, for the fresh-page rows, the
# heap column), so that two reports can be set side by side and a reason attached to a row.
MOVED_FACTOR = 2.0


def row_ratios(medians, cvs):
    """{row key: ratio} for every row of both tables whose medians are present."""
    ratios = {f"{r['case']} | {r['against']}": r["ratio"] for r in evaluate(medians, cvs)}
    for r in evaluate_huge_pages(medians, cvs):
        for (name, _, _), c in zip(HUGE_PAGE_COLUMNS, r["columns"]):
            if c:
                ratios[f"{r['case']} | {r['against']} | {name}"] = c["ratio"]
    return ratios


def previous_record(results):
    """What a new report keeps of the one it replaces: its run and its rows' ratios."""
    return {"commit": results["run"]["commit"], "date": results["run"]["date"],
            "ratios": row_ratios(results["medians"], results["cvs"])}


def moved_rows(results, factor=MOVED_FACTOR):
    """[(row key, previous ratio, ratio, reason or None)] for every row present in both this
    report and the previous one whose ratio moved by more than `factor` either way, in the
    table's order; empty when the report records no previous one."""
    previous = (results.get("previous") or {}).get("ratios", {})
    reasons = results.get("reasons", {})
    moved = []
    for key, ratio in row_ratios(results["medians"], results["cvs"]).items():
        before = previous.get(key)
        if before and ratio and max(ratio / before, before / ratio) > factor:
            moved.append((key, before, ratio, reasons.get(key)))
    return moved
