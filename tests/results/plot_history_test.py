"""The plot script's figure as a reader sees it: its title, its legend (only
what is drawn, each swatch in its band's colour), its y axis, and PDF fonts
that paper checks accept. The script is loaded as a module from its path."""
import importlib.machinery
import importlib.util
import os

import pytest

SCRIPT = os.environ["PLOT_HISTORY_SCRIPT"]
loader = importlib.machinery.SourceFileLoader("plot_history", SCRIPT)
spec = importlib.util.spec_from_loader("plot_history", loader)
plot_history = importlib.util.module_from_spec(spec)
loader.exec_module(plot_history)
plt = plot_history.plt


def island(bests, taken=None):
    return {"generation": list(range(1, len(bests) + 1)), "best": bests,
            "taken": taken or [False] * len(bests)}


def results(problem="rastrigin", dimension=20, islands=4):
    return {"configuration": {"problem": problem, "dimension": dimension, "population": 256},
            "job": {"processes": islands + 1, "islands": islands}}


def run(islands, label="median over islands", result=None):
    return {"islands": dict(enumerate(islands, start=1)), "results": result, "label": label}


FOUR = [island([9.0, 4.0, 2.0]), island([8.0, 5.0, 1.0], [False, True, False]),
        island([7.0, 6.0, 3.0]), island([9.5, 3.0, 2.5])]


def drawn(runs, tmp_path, name="figure.png"):
    """The saved figure's legend texts and handles, and its axes."""
    output = str(tmp_path / name)
    plot_history.plot(runs, "title", "generations", (4, 3), 50, output,
                      plot_history.output_format(output))
    axes = plt.gcf().axes[0]
    legend = axes.get_legend()
    texts = [t.get_text() for t in legend.get_texts()]
    # legendHandles before matplotlib 3.7
    handles = getattr(legend, "legend_handles", None) or legend.legendHandles
    return texts, handles, axes, output


@pytest.fixture(autouse=True)
def close_figures():
    yield
    plt.close("all")


@pytest.mark.parametrize("runs, title", [
    ([run([FOUR[0]], result=results(islands=1))],
     "archipel: rastrigin, dimension 20, 2 processes (1 island)"),
    ([run(FOUR)], "archipel: 4 islands"),
    ([run([FOUR[0]])], "archipel: 1 island"),
    ([run(FOUR, "a", results()), run(FOUR, "b", results())],
     "archipel: rastrigin, dimension 20: best fitness, median and quartiles over islands"),
    ([run(FOUR, "a", results()), run(FOUR, "b", results("schwefel", 100))],
     "archipel: rastrigin, dimension 20 vs schwefel, dimension 100: "
     "best fitness, median and quartiles over islands"),
])
def test_default_title_names_the_objective_and_counts_right(runs, title):
    assert plot_history.default_title(runs) == title


@pytest.mark.parametrize("runs, entries", [
    ([run([island([3.0, 2.0])])], ["median over islands (1 island)"]),
    ([run([island([3.0, 2.0]), island([4.0, 1.0])])],
     ["median over islands (2 islands), quartiles", "each island"]),
    ([run(FOUR)], ["median over islands (4 islands), quartiles", "migrant taken", "each island"]),
    ([run(FOUR, "a"), run(FOUR, "b")],
     ["a (4 islands), quartiles", "b (4 islands), quartiles", "each island"]),
])
def test_legend_lists_only_what_is_drawn(runs, entries, tmp_path):
    texts, _, _, _ = drawn(runs, tmp_path)
    assert texts == entries


def test_each_quartile_swatch_has_its_bands_colour(tmp_path):
    texts, handles, axes, _ = drawn([run(FOUR, "a"), run(FOUR, "b")], tmp_path)
    bands = [c.get_facecolor()[0].tolist() for c in axes.collections]
    swatches = [h.get_facecolor() for h, text in zip(handles, texts) if "quartiles" in text]
    assert len(bands) == 2
    assert [list(s) for s in swatches] == bands


@pytest.mark.parametrize("bests, scale", [
    ([5.0, 0.5, 0.01], "log"),
    ([5.0, 0.0, 0.0], "linear"),
    ([-0.2, -0.95, -0.98], "linear"),
])
def test_y_axis_is_log_only_above_zero(bests, scale, tmp_path):
    _, _, axes, _ = drawn([run([island(bests), island(bests)])], tmp_path)
    assert axes.get_yscale() == scale


def test_pdf_embeds_truetype_fonts_not_type3(tmp_path):
    _, _, _, output = drawn([run(FOUR, result=results())], tmp_path, "figure.pdf")
    with open(output, "rb") as f:
        pdf = f.read()
    assert b"/FontFile2" in pdf
    assert b"/Type3" not in pdf
