"""The type stubs describe the objects exactly, and the guide's examples type-check."""

import ast
import inspect
import pathlib
import re
import subprocess
import sys

import pytest

import ovra

STUBS = pathlib.Path(ovra.__file__).with_name("__init__.pyi")
GUIDE = pathlib.Path(__file__).resolve().parents[2] / "docs" / "python.md"


def stub_tree():
    return ast.parse(STUBS.read_text())


def kind_of_stub(node):
    """'property', 'staticmethod', 'method' or 'attribute' for a class member in the stubs."""
    if isinstance(node, ast.FunctionDef):
        decorators = {d.id for d in node.decorator_list if isinstance(d, ast.Name)}
        return next((k for k in ("property", "staticmethod") if k in decorators), "method")
    return "attribute"


def stub_members(classes, name):
    """Every member the stubs give class `name`, its stub bases' included: name -> kind."""
    members = {}
    for base in classes[name].bases:
        if isinstance(base, ast.Name) and base.id in classes:
            members.update(stub_members(classes, base.id))
    for node in classes[name].body:
        if isinstance(node, ast.FunctionDef):
            members[node.name] = kind_of_stub(node)
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            members[node.target.id] = kind_of_stub(node)
    return members


def kind_at_runtime(cls, name):
    member = inspect.getattr_static(cls, name)
    if isinstance(member, property):
        return "property"
    if isinstance(member, staticmethod):
        return "staticmethod"
    return "method" if callable(member) else "attribute"


def test_module_names_are_the_stubs_names():
    tree = stub_tree()
    declared = {node.target.id for node in tree.body if isinstance(node, ast.AnnAssign)}
    declared |= {node.name for node in tree.body if isinstance(node, ast.ClassDef)}
    runtime = {name for name in dir(ovra) if not name.startswith("_")} | {"__version__"}
    assert {name for name in declared if not name.startswith("_")} | {"__version__"} == runtime
    assert "__version__" in declared
    assert not [name for name in runtime if inspect.ismodule(getattr(ovra, name))]


@pytest.mark.parametrize("family", [ovra.Vector, ovra.Matrix, ovra.Symmetric])
def test_every_public_name_of_the_stubs_is_on_the_objects_and_back(family):
    classes = {node.name: node for node in stub_tree().body if isinstance(node, ast.ClassDef)}
    members = stub_members(classes, family.__name__)
    public = {name: kind for name, kind in members.items() if not name.startswith("_")}
    dunders = {name: kind for name, kind in members.items()
               if name.startswith("__") and name not in ("__new__",)}
    for cls in family._classes():
        runtime = {name for name in dir(cls) if not name.startswith("_")}
        assert set(public) == runtime, cls.__name__
        for name, kind in public.items():
            assert kind_at_runtime(cls, name) == kind, f"{cls.__name__}.{name}"
        for name, kind in dunders.items():
            member = getattr(cls, name, None)
            if kind == "attribute":  # __hash__: None, as for NumPy's arrays
                assert member is None, f"{cls.__name__}.{name}"
            else:
                assert callable(member), f"{cls.__name__}.{name} is declared but missing"
    # What the family class itself is called for: construction and from_numpy.
    for name, kind in members.items():
        if kind == "staticmethod":
            assert isinstance(inspect.getattr_static(family, name), staticmethod)


def guide_examples():
    blocks = re.findall(r"```python\n(.*?)```", GUIDE.read_text(), re.S)
    return "\n".join(f"def example_{k}() -> None:\n" + "".join(
        f"    {line}\n" for line in block.splitlines()) for k, block in enumerate(blocks))


def test_the_guides_examples_type_check_against_the_stubs(tmp_path):
    if not GUIDE.exists():
        pytest.skip("the guide is in the source tree")
    try:
        import mypy  # noqa: F401
    except ImportError:
        pytest.skip("mypy is not installed")
    source = tmp_path / "examples.py"
    source.write_text("import copy, gc, pickle\nimport numpy, ovra\n\n" + guide_examples())
    # The package as the tests import it: mypy finds it, with its stubs, on this
    # interpreter's search path.
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--no-incremental", "--cache-dir", str(tmp_path / "cache"),
         "--python-executable", sys.executable, "--strict", "--allow-untyped-calls",
         str(source)],
        capture_output=True, text=True, timeout=300, cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
