"""Python subclasses of the bound classes, and instances moved between classes: a collection
while a subclass's first instance is made, and __class__ or __bases__ changes across classes
(refused) and within one class's family (kept). Each case runs in a child interpreter, since the
faults it looks for end the process."""
import molvex
import pytest

CLASSES = molvex.__all__

CHILD = """
import gc, sys
import molvex

data_file, case, name = sys.argv[1:]
own_class = getattr(molvex, name)
others = [other for other in molvex.__all__ if other != name]

pool = molvex.Confpool()
pool.include_from_file(data_file)
MAKE = {
    "Confpool": lambda: pool.clone_subset([2, 0, 1]),
    "MolProxy": lambda: pool[1],
    "ConfpoolSlice": lambda: pool[3:0:-1],
    "ConfpoolIterator": lambda: iter(pool[:4]),
}

def answer(obj):
    # What the instance tells of its C++ object; an iterator's answer moves it on by one.
    if isinstance(obj, molvex.Confpool):
        return len(obj), obj.descr, obj[0].xyz.tolist()
    if isinstance(obj, molvex.MolProxy):
        return obj.idx, obj.descr, obj.xyz.tolist()
    if isinstance(obj, molvex.ConfpoolSlice):
        return obj._get_index_list()
    return next(obj).idx

def slots_subclass(base, label):
    return type(label + base.__name__, (base,), {"__slots__": ()})

def refused(change, still):
    try:
        change()
    except TypeError:
        return "refused" if still() else "refused, but changed"
    return "accepted"

def first_instance(method_from_callback):
    sub = type("Sub", (own_class,), {})
    outcomes = set()
    def call_methods(phase, info):
        if phase != "start":
            return
        for obj in gc.get_objects(0):
            if type(obj) is sub:
                try:
                    answer(obj)
                    outcomes.add("answered")
                except TypeError as error:
                    outcomes.add("refused: " + str(error))
    if method_from_callback:
        gc.callbacks.append(call_methods)
    gc.set_threshold(1)  # a collection at nearly every allocation, the first ones included
    try:
        sub()
        print("made")
    except TypeError:
        print("refused")
    gc.set_threshold(700)
    gc.callbacks.clear()
    for outcome in sorted(outcomes):
        print(outcome)

def move(obj, target):
    obj.__class__ = target

def class_across(obj, twin, through_slots):
    if through_slots:
        move(obj, slots_subclass(own_class, "Own"))
    start = type(obj)
    for other in others:
        target = getattr(molvex, other)
        if through_slots:
            target = slots_subclass(target, "Other")
        print(other + ":", refused(lambda: move(obj, target), lambda: type(obj) is start))
    print("intact" if answer(obj) == answer(twin) else "changed")

def bases_across(obj, twin):
    sub = slots_subclass(own_class, "Own")
    move(obj, sub)
    for other in others:
        target = (getattr(molvex, other),)
        print(other + ":", refused(lambda: setattr(sub, "__bases__", target),
                                   lambda: sub.__bases__ == (own_class,)))
    print("intact" if type(obj) is sub and answer(obj) == answer(twin) else "changed")

def within_family(obj, twin):
    first, second = slots_subclass(own_class, "First"), slots_subclass(own_class, "Second")
    moved = slots_subclass(first, "Moved")
    move(obj, first)
    move(obj, second)
    moved.__bases__ = (second,)
    move(obj, moved)  # a class with no instance of its own yet
    gc.collect()
    if answer(obj) != answer(twin):
        print("changed in", moved.__name__)
    move(obj, own_class)
    print("kept" if type(obj) is own_class and answer(obj) == answer(twin) else "changed")

if case in ("first instance", "method from a collector callback"):
    first_instance(case != "first instance")
else:
    obj, twin = MAKE[name](), MAKE[name]()
    {"__class__ across": lambda: class_across(obj, twin, through_slots=False),
     "__class__ across subclasses": lambda: class_across(obj, twin, through_slots=True),
     "__bases__ across": lambda: bases_across(obj, twin),
     "within one family": lambda: within_family(obj, twin)}[case]()
    del obj, twin
gc.collect()
print("collected")
"""

NOT_MADE = "refused: Sub object is not initialized: it was made by Sub.__new__ without __init__"


def first_instance_lines(name, method_from_callback):
    made = "made" if name == "Confpool" else "refused"  # only Confpool has a constructor
    return [made] + ([NOT_MADE] if method_from_callback else [])


def across_lines(name):
    return [f"{other}: refused" for other in CLASSES if other != name] + ["intact"]


CASES = {
    "first instance": lambda name: first_instance_lines(name, False),
    "method from a collector callback": lambda name: first_instance_lines(name, True),
    "__class__ across": across_lines,
    "__class__ across subclasses": across_lines,
    "__bases__ across": across_lines,
    "within one family": lambda name: ["kept"],
}


@pytest.mark.parametrize("name", CLASSES)
@pytest.mark.parametrize("case", CASES.keys())
def test_subclasses_and_class_changes_end_cleanly(data_dir, case, name):
    from isolated import run_python

    done = run_python(CHILD, str(data_dir / "ibuprofen.xyz"), case, name, timeout=120)
    assert done.returncode == 0, done.stderr[-2000:]
    assert done.stdout.splitlines() == CASES[case](name) + ["collected"], done.stderr[-2000:]
