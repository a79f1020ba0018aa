"""What scripts/crash-sweep checks across files after a kill, asking the
program what it now shows rather than reading each file on its own:

  - the archive: `archive status --json` and, for every listed folder,
    `archive findings --json --resolved`. Every listed folder has a baseline
    the program reads (a folder whose first build was never recorded, with
    neither baseline nor a whole record, is what the next add of it takes
    over);
    the counts of the last check's record, and the numbers of its "Problems
    found" message, equal the rows its findings show; the records of the
    history are held against the files they name (each findings file a
    record names is there, and each findings file is named by a record or
    is that of a check the status shows as not finished); a folder that
    was listed before the kill still is, and, for a removal, is either gone
    or shows what it showed before;
  - every ASC MHL history verifies (`mhl verify`); checksum lists are
    verified (`--verify`) where the sweep checks each file.

Each function returns the problems it found, as lines for people, and
counts the states it accepts only because the program documents them as
recoverable in the sweep's notes.
"""

import hashlib
import json
import os
import re
import xml.etree.ElementTree as ET

C4_ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"
CHAIN_NS = "{urn:ASC:MHL:DIRECTORY:v2.0}"
GENERATION_NAME = re.compile(r"^(\d{4,})_.*\.mhl$")

# A finding's class as `archive findings` names it, and the count a check's
# record keeps of that class.
FINDING_COUNTS = {
    "changed": "changed", "possibly_corrupted": "possiblyCorrupted", "missing": "missing",
    "new": "new", "moved": "moved", "unreadable": "unreadable", "online_only": "onlineOnly",
    "link": "links",
}
# The parts of a "Problems found: ..." message, and the class each counts.
PROBLEM_PARTS = [
    (re.compile(r"^([\d,]+) files? possibly corrupted$"), "possibly_corrupted"),
    (re.compile(r"^([\d,]+) missing$"), "missing"),
    (re.compile(r"^([\d,]+) changed$"), "changed"),
    (re.compile(r"^([\d,]+) moved or renamed$"), "moved"),
    (re.compile(r"^([\d,]+) new$"), "new"),
]
NO_BASELINE = "There is no baseline yet. Build one to start checking this folder."
# A check's id, the name of its findings file and of its records.
CHECK_ID = r"[0-9]{8}T[0-9]{6}-[0-9a-f]{6}"
# A check's findings while they are written, beside their final name.
FINDINGS_TEMPORARY = re.compile(r"\.new-" + CHECK_ID + r"\.jsonl\.tmp")


def c4_id(data):
    """The C4 ID of `data`: its SHA-512 in base 58, padded to 88 digits."""
    n = int.from_bytes(hashlib.sha512(data).digest(), "big")
    digits = ""
    while n:
        n, r = divmod(n, 58)
        digits = C4_ALPHABET[r] + digits
    return "c4" + digits.rjust(88, "1")


def history_problems(hist):
    """Why the ASC MHL history in the folder `hist` is not a run of whole
    generations: each generation file on disk is listed in the chain (or in
    the marker of a write the next run completes) with the C4 of its bytes,
    each listed one is there and parses, and the numbers run 1, 2, 3..."""
    entries = {}  # sequence number -> (file name, c4)
    chain = os.path.join(hist, "ascmhl_chain.xml")
    if os.path.exists(chain):
        try:
            root = ET.parse(chain).getroot()
        except ET.ParseError as e:
            return ["ascmhl_chain.xml does not parse: %s" % e]
        for hl in root.findall(CHAIN_NS + "hashlist"):
            try:
                seq = int(hl.get("sequencenr", ""))
            except ValueError:
                return ["ascmhl_chain.xml has a sequence number %r" % hl.get("sequencenr")]
            if seq in entries:
                return ["ascmhl_chain.xml lists generation %d twice" % seq]
            entries[seq] = ((hl.findtext(CHAIN_NS + "path") or "").strip(),
                            (hl.findtext(CHAIN_NS + "c4") or "").strip())
    marker = os.path.join(hist, ".tallyvane-pending-generation.json")
    if os.path.exists(marker):
        try:
            with open(marker, "rb") as f:
                m = json.loads(f.read())
            path = os.path.join(hist, m["file"])
            if (os.path.isfile(path) and m["sequence"] not in entries
                    and all(p != m["file"] for p, _ in entries.values())):
                with open(path, "rb") as f:
                    if c4_id(f.read()) == m["c4"]:
                        entries[m["sequence"]] = (m["file"], m["c4"])
        except (ValueError, KeyError, TypeError) as e:
            return ["the marker of a pending generation does not parse: %s" % e]
    problems = []
    if sorted(entries) != list(range(1, len(entries) + 1)):
        problems.append("the chain's generations are numbered %s" % sorted(entries))
    listed = {p for p, _ in entries.values()}
    for name in sorted(os.listdir(hist)):
        if GENERATION_NAME.match(name) and name not in listed:
            problems.append("generation file %s is not listed in the chain" % name)
    for seq, (name, c4) in sorted(entries.items()):
        path = os.path.join(hist, name)
        m = GENERATION_NAME.match(name)
        if not m or int(m.group(1)) != seq or os.path.dirname(name):
            problems.append("generation %d is listed as %r" % (seq, name))
            continue
        if not os.path.isfile(path):
            problems.append("generation %d (%s) is listed but missing" % (seq, name))
            continue
        with open(path, "rb") as f:
            data = f.read()
        if c4_id(data) != c4:
            problems.append("generation %d (%s) does not have the C4 the chain lists" %
                            (seq, name))
        try:
            if not ET.fromstring(data).tag.endswith("hashlist"):
                problems.append("generation %d (%s) is no hash list" % (seq, name))
        except ET.ParseError as e:
            problems.append("generation %d (%s) does not parse: %s" % (seq, name, e))
    return problems


def chain_generations(hist):
    """The numbers of the generations that the chain of the ASC MHL history
    in the folder `hist` lists, in order; none when there is no chain or it
    does not parse (history_problems tells that)."""
    chain = os.path.join(hist, "ascmhl_chain.xml")
    if not os.path.isfile(chain):
        return []
    try:
        root = ET.parse(chain).getroot()
    except ET.ParseError:
        return []
    numbers = set()
    for hl in root.findall(CHAIN_NS + "hashlist"):
        try:
            numbers.add(int(hl.get("sequencenr", "")))
        except ValueError:
            pass
    return sorted(numbers)


def generations_named(history):
    """The numbers of the ASC MHL generations that the records of `archive
    history --json` (its printed text) name by their file, wherever in a
    record."""
    try:
        records = json.loads(history).get("records") or []
    except (ValueError, AttributeError):
        return set()
    named = set()

    def walk(v):
        if isinstance(v, str):
            m = GENERATION_NAME.match(v.rsplit("/", 1)[-1])
            if m:
                named.add(int(m.group(1)))
        elif isinstance(v, dict):
            for x in v.values():
                walk(x)
        elif isinstance(v, list):
            for x in v:
                walk(x)
    walk(records)
    return named


def unnamed_generations(listed, named, before):
    """The problems of generations the chain lists that the program put into
    the card (they were not listed `before`) and no record names."""
    return ["the card's ASC MHL chain lists generation %d, which no record of the history "
            "names" % n for n in listed if n not in before and n not in named]


# --- the archive as the program shows it ---

def archive_shown(sweep, work):
    """{folder id: (status, findings page)} as `archive status --json` and
    `archive findings --json --resolved` show every watched folder, and the
    problems of asking. None when there is no store."""
    if not os.path.isdir(os.path.join(work, "data", "archive", "folders")):
        return None, []
    r = sweep.cli(work, "archive", "status", "--json")
    if r.returncode != 0:
        return None, ["archive status exited %d: %s" % (r.returncode, tail(r))]
    try:
        listed = json.loads(r.stdout)
    except ValueError as e:
        return None, ["archive status --json printed no JSON: %s" % e]
    problems = ["archive status notes: %s" % n for n in listed.get("notes") or []]
    shown = {}
    for status in listed["folders"]:
        folder = status["folder"]
        # Every finding of the last check, those decided on too, on one page.
        f = sweep.cli(work, "archive", "findings", "--folder", folder["id"], "--json",
                      "--resolved", "--limit", "1000000")
        if f.returncode != 0:
            problems.append("archive findings of %s exited %d: %s" %
                            (folder["name"], f.returncode, tail(f)))
            page = None
        else:
            try:
                page = json.loads(f.stdout)
            except ValueError as e:
                problems.append("archive findings --json of %s printed no JSON: %s" %
                                (folder["name"], e))
                page = None
        shown[folder["id"]] = (status, page)
    return shown, problems


def tail(r):
    return (r.stdout.strip() + " " + r.stderr.strip()).strip()[-400:]


def problem_counts(message):
    """{class: count} that a "Problems found: ..." message names; None when
    the message says none were found."""
    m = re.match(r"^Problems found: ([^.]*)\.", message or "")
    if not m:
        return None
    out = {}
    for part in m.group(1).split(", "):
        for pattern, cls in PROBLEM_PARTS:
            hit = pattern.match(part)
            if hit:
                out[cls] = int(hit.group(1).replace(",", ""))
                break
        else:
            out.setdefault("unknown", []).append(part)
    return out


def history_records(path):
    records = []
    if os.path.exists(path):
        with open(path, "rb") as f:
            for line in f.read().splitlines():
                try:
                    records.append(json.loads(line))
                except ValueError:
                    pass  # a damaged line is the file checks' to report
    return records


def folder_problems(sweep, work, status, page, built_before):
    """What is wrong with one listed folder as the program shows it, held
    against the files of its store folder."""
    folder = status["folder"]
    name = folder["name"]
    fdir = os.path.join(work, "data", "archive", "folders", folder["id"])
    history = os.path.join(fdir, "history.jsonl")
    problems = []
    if status.get("problem"):
        if (status["problem"] == NO_BASELINE and not built_before
                and not history_records(history)):
            # The add was stopped before its first build was recorded (a
            # record cut short is none): the next add of the same name or
            # root takes the folder over.
            sweep.note("listed with neither baseline nor history, which the next add "
                       "takes over")
        else:
            problems.append("%s is listed, but: %s" % (name, status["problem"]))
    for note in status.get("notes") or []:
        problems.append("%s: the status notes: %s" % (name, note))

    records = history_records(history)
    named = {}
    started, finished = [], set()
    for rec in records:
        if rec.get("kind") == "check_started":
            started.append(rec.get("checkId"))
        elif rec.get("kind") == "check_finished":
            finished.add(rec.get("checkId"))
            ff = (rec.get("check") or {}).get("findingsFile")
            if ff:
                named[ff] = rec.get("checkId")
    unfinished = [c for c in started if c not in finished]
    for ff in sorted(named):
        if not os.path.isfile(os.path.join(fdir, ff)):
            problems.append("%s: the history names %s, which is not there" % (name, ff))
    checks = os.path.join(fdir, "checks")
    for fname in sorted(os.listdir(checks)) if os.path.isdir(checks) else []:
        if FINDINGS_TEMPORARY.fullmatch(fname) or "checks/" + fname in named:
            continue
        if fname.endswith(".jsonl") and fname[:-len(".jsonl")] in unfinished:
            # Renamed into place, then killed before the closing record: no
            # listing shows these findings, and the status shows the check
            # as one that did not finish.
            sweep.note("a findings file of a check stopped before its closing record")
            continue
        problems.append("%s: checks/%s is named by no record of the history" % (name, fname))
    if unfinished and started[-1] in unfinished and not status.get("interrupted") \
            and not status.get("running"):
        problems.append("%s: check %s started and never finished, yet the status does not "
                        "say so" % (name, started[-1]))

    if page is None:
        return problems
    last = status.get("lastCheck")
    if (last or {}).get("id") != (page.get("check") or {}).get("id"):
        problems.append("%s: the status shows check %s, the findings check %s" %
                        (name, (last or {}).get("id"), (page.get("check") or {}).get("id")))
    if page.get("open") != status.get("open"):
        problems.append("%s: the status counts %s open, the findings %s" %
                        (name, status.get("open"), page.get("open")))
    check = page.get("check")
    if not check:
        return problems
    rows = {}
    for finding in page["findings"]:
        rows[finding["class"]] = rows.get(finding["class"], 0) + 1
    if page.get("total") != len(page["findings"]):
        problems.append("%s: the findings count %s, but list %d" %
                        (name, page.get("total"), len(page["findings"])))
    counts = check.get("counts") or {}
    for cls, key in FINDING_COUNTS.items():
        if counts.get(key, 0) != rows.get(cls, 0):
            problems.append("%s: the record of check %s counts %d %s, but the findings show %d" %
                            (name, check["id"], counts.get(key, 0), cls, rows.get(cls, 0)))
    said = problem_counts(check.get("message"))
    if said is not None:
        for cls, n in said.items():
            if cls == "unknown" or rows.get(cls, 0) != n:
                problems.append("%s: the check says %r, but the findings show %s" %
                                (name, check["message"], rows or "no rows"))
                break
    return problems


def summary(status, page):
    """What a user sees of a folder, for telling whether it changed."""
    return {
        "problem": status.get("problem"),
        "baseline files": status.get("baselineFiles"),
        "baseline bytes": status.get("baselineBytes"),
        "last check": (status.get("lastCheck") or {}).get("message"),
        "open findings": json.dumps(status.get("open"), sort_keys=True),
        "findings": len((page or {}).get("findings") or []),
    }


def archive_problems(sweep, work, before, removes=False):
    """The problems of the archive as the program shows it now, and what it
    shows (see archive_shown); `before` is what it showed before the run
    (None for nothing to compare). A folder listed before stays listed,
    unless the run `removes` it: then it is either gone or shows what it
    showed before."""
    shown, problems = archive_shown(sweep, work)
    if shown is None:
        return problems, None
    for fid, (status, page) in shown.items():
        problems += folder_problems(sweep, work, status, page, fid in (before or {}))
    for fid, (status, page) in (before or {}).items():
        name = status["folder"]["name"]
        if fid not in shown:
            if not removes:
                problems.append("%s was listed before and is not now" % name)
        elif removes:
            now, then = summary(*shown[fid]), summary(status, page)
            for key in now:
                if now[key] != then[key]:
                    problems.append("%s, which a stopped removal leaves listed, shows %s %r "
                                    "where it showed %r" % (name, key, now[key], then[key]))
    return problems, shown


# --- ASC MHL histories, verified by the program ---

def verify_problems(sweep, work, areas):
    """`mhl verify` of every folder with an ASC MHL history in the areas
    {label: (top, ...)}."""
    problems = []
    for top, _, _ in areas.values():
        for dirpath, dirnames, _ in os.walk(top):
            dirnames.sort()
            if "ascmhl" not in dirnames:
                continue
            dirnames.remove("ascmhl")
            hist = os.path.join(dirpath, "ascmhl")
            if not any(n == "ascmhl_chain.xml" or GENERATION_NAME.match(n)
                       for n in os.listdir(hist)):
                # Made for a first generation the kill stopped: there is no
                # history yet (mhl verify says so), and the next run writes
                # its first generation.
                sweep.note("an ascmhl folder without a generation yet")
                continue
            r = sweep.cli(work, "mhl", "verify", dirpath)
            if r.returncode != 0:
                problems.append("%s: mhl verify exited %d: %s" %
                                (os.path.relpath(dirpath, work), r.returncode, tail(r)))
    return problems
