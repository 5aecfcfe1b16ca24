"""The scripted race and its ground truth: what every station is typed, and what each must end up
holding."""

from dataclasses import dataclass

# The stations in course order, each with its tent and its transport.
COURSE = [
    ("Start", "Start line", "radio"),
    ("Aid1", "Aid 1", "relay"),
    ("Aid2", "Aid 2", "udp"),
    ("Aid3", "Aid 3", "bus"),
    ("Aid4", "Aid 4", "radio"),
    ("Aid5", "Aid 5", "relay"),
    ("Aid6", "Aid 6", "udp"),
    ("Aid7", "Aid 7", "radio"),
    ("Aid8", "Aid 8", "relay"),
    ("Aid9", "Aid 9", "bus"),
    ("Aid10", "Aid 10", "udp"),
    ("Aid11", "Aid 11", "relay"),
    ("Finish", "Finish", "radio"),
]
GUN_S = 1800  # check-ins at the start open half an hour before the gun
DROP_SHARE = 0.10
COMMENT_SHARE = 0.08
COMMENTS = ["blister taped", "needs salt", "crew waiting", "left knee sore", "new shoes"]
# Two edits of one runner typed this close together may be ordered either way by the stations'
# clocks, which count whole seconds.
SAME_MOMENT_S = 3


@dataclass
class Command:
    race_s: float
    station: str
    tent: str
    bib: str
    kind: str  # in, out or comment
    text: str

    def __lt__(self, other):
        return self.race_s < other.race_s


class Truth:
    """What the stations were told, filled in from each station's echo of its own edit."""

    def __init__(self, bibs, commands):
        self.bibs = bibs
        self.commands = commands
        self.visits = {bib: {} for bib in bibs}  # bib -> tent -> [in, out, station, typed at]
        self.comments = {}

    def record_echo(self, command, echo, typed_at):
        _, tent, intime, outtime, comment = (echo + [""] * 5)[:5]
        if command.kind == "comment":
            self.comments[command.bib] = comment
            return
        visit = self.visits[command.bib].setdefault(command.tent, ["", "", command.station, 0.0])
        if command.kind == "in":
            visit[0] = intime
        else:
            visit[1] = outtime
        visit[3] = typed_at

    def row_problem(self, bib, row):
        """Why a dumped row is wrong, or None. Its tent must be the one edited last, unless edits
        at two tents came within the same moment."""
        tent, intime, outtime, comment = row
        visits = self.visits[bib]
        if comment != self.comments.get(bib, ""):
            return f"comment {comment!r}, typed {self.comments.get(bib, '')!r}"
        if not visits:
            return None if (tent, intime, outtime) == ("", "", "") else "a tent for no visit"
        latest = max(v[3] for v in visits.values())
        candidates = {t for t, v in visits.items() if v[3] >= latest - SAME_MOMENT_S}
        if tent not in candidates:
            return f"tent {tent!r}, last edited at {sorted(candidates)}"
        if [intime, outtime] != visits[tent][:2]:
            return f"times {intime!r} {outtime!r} at {tent}, typed {visits[tent][:2]}"
        return None

    def expected_histories(self):
        return {bib: sorted((tent, v[0], v[1], v[2]) for tent, v in visits.items())
                for bib, visits in self.visits.items()}


def plan_race(runners, race_s, burst, burst_span_s, rng):
    """Every runner checks in at the start before the gun; a pack of `burst` runners leaves in
    one stretch of `burst_span_s`, the rest after it. Each runner then checks in and out at every
    tent in turn, at a pace of its own, unless it drops at a tent on the way."""
    bibs = [str(101 + i) for i in range(runners)]
    legs = len(COURSE) - 1
    leg_s = (race_s - GUN_S - burst_span_s) / legs / 1.25 / 1.15
    commands = []

    def add(race_time, index, bib, kind, text=None):
        station, tent, _ = COURSE[index]
        commands.append(Command(race_time, station, tent, bib, kind,
                                text or f"{kind} {bib}"))

    for n, bib in enumerate(bibs):
        add(rng.uniform(0, GUN_S - 60), 0, bib, "in")
        if n < burst:
            left = GUN_S + rng.uniform(0, burst_span_s)
        else:
            left = GUN_S + burst_span_s + rng.uniform(60, 600)
        add(left, 0, bib, "out")
        pace = rng.uniform(0.75, 1.25)
        drop_at = rng.randint(1, legs - 1) if rng.random() < DROP_SHARE else None
        comment_at = rng.randint(1, legs) if rng.random() < COMMENT_SHARE else None
        for index in range(1, legs + 1):
            arrived = left + leg_s * pace * rng.uniform(0.85, 1.15)
            add(arrived, index, bib, "in")
            if index == drop_at:
                add(arrived + 60, index, bib, "comment",
                    f"comment {bib} DNF at {COURSE[index][1]}, ride to finish")
                break
            if index == comment_at:
                add(arrived + 30, index, bib, "comment", f"comment {bib} {rng.choice(COMMENTS)}")
            if index == legs:
                break
            left = arrived + rng.uniform(60, 360)
            add(left, index, bib, "out")
    commands.sort()
    return Truth(bibs, commands)
