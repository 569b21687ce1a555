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
