// Stepping through a guided setup, step to step 200 times with the step's picture painted, against the least
// a step change must do: only the pane's title and instruction taking another step's, repainted in place, in
// the same run. Each single step must also fit a frame (its 95th percentile). Beside them, with no target, a
// label's text changed and its window, as large as the steps', repainted 200 times: it paints two widgets where
// a step paints a whole pane. And the model step's list given a service's 10,000 ids and painted, against a
// bare list view given the same ids.
// Each pair runs on the main thread, turn about, timed by the thread's processor time, so a busy machine slows
// neither side.
#include "AI/Setup/AISetupController.h"
#include "App/Core/ThemePalette.h"
#include "Platform/Prefs.h"
#include "Platform/SecretStore.h"
#include "UI/ConnectAI/GuidedStepsView.h"
#include "UI/ConnectAI/ModelPicker.h"
#include "UI/ConnectAI/StepDetail.h"
#include "BenchFigures.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QStringListModel>
#include <QTemporaryDir>

#include <cstdio>

namespace {

using BenchFigures::Verdict;

struct Stepping {
    double ours = 0;   // ms for 200 steps, median over the rounds
    double floor = 0;  // ms for 200 label changes, median
    std::vector<double> each; // ms of every single step, over every round
    double least = 0;   // ms for 200 changes of only a pane's title and instruction to another step's, median
};

Stepping stepTwoHundredTimes(int rounds)
{
    QTemporaryDir dir;
    Prefs prefs(dir.filePath(QStringLiteral("settings.json")));
    MemorySecretStore secrets;
    KeychainStore keys(QStringLiteral("bench.velt.ai"), secrets);
    AISetupController setup(prefs, keys, SetupServices{});
    setup.choose(SetupOptionID::gemini);
    const ThemePalette palette = ThemePalette::lightPalettes().first();
    GuidedStepsView view(setup, palette);
    view.resize(860, 520);
    view.show();
    // The floor's label stands in a window as large as the steps', and each change repaints that window, as
    // each step repaints the steps' window.
    QWidget labelWindow;
    auto *label = new QLabel(QStringLiteral("Step 1"), &labelWindow);
    label->setGeometry(24, 24, 300, 40);
    labelWindow.resize(view.size());
    labelWindow.show();
    QCoreApplication::processEvents();

    QStringList ids;
    const ConnectHelp::Provider provider = *setup.provider();
    for (const ConnectHelp::Step &step : provider.steps)
        ids.append(step.id);
    // What any step change must do at the least, whatever else it keeps: the title and the instruction of the
    // pane take another step's and are repainted where they stand. Read from two real steps' panes.
    const auto paneTexts = [&view] {
        const StepDetail *pane = view.detail();
        return std::pair{pane->findChild<QLabel *>(QStringLiteral("stepTitle")),
                         pane->findChild<QLabel *>(QStringLiteral("stepInstruction"))};
    };
    setup.go(ids[0]);
    const QStringList first = {paneTexts().first->text(), paneTexts().second->text()};
    setup.go(ids[1]);
    const auto [title, instruction] = paneTexts();
    const QStringList second = {title->text(), instruction->text()};

    std::vector<double> ours, floor, least;
    Stepping figures;
    for (int round = 0; round < rounds; ++round) {
        double total = 0;
        for (int i = 0; i < 200; ++i) {
            const double start = BenchFigures::threadCpuMs();
            setup.go(ids[i % ids.size()]);
            view.repaint();
            const double took = BenchFigures::threadCpuMs() - start;
            figures.each.push_back(took);
            total += took;
        }
        ours.push_back(total);
        const double start = BenchFigures::threadCpuMs();
        for (int i = 0; i < 200; ++i) {
            label->setText(QStringLiteral("Step %1").arg(i));
            labelWindow.repaint();
        }
        floor.push_back(BenchFigures::threadCpuMs() - start);
        setup.go(ids[1]);
        const double leastStart = BenchFigures::threadCpuMs();
        for (int i = 0; i < 200; ++i) {
            const QStringList &texts = i % 2 ? second : first;
            title->setText(texts[0]);
            instruction->setText(texts[1]);
            view.repaint();
        }
        least.push_back(BenchFigures::threadCpuMs() - leastStart);
    }
    figures.ours = BenchFigures::median(ours);
    figures.floor = BenchFigures::median(floor);
    figures.least = BenchFigures::median(least);
    return figures;
}

struct Filling {
    double ours = 0;  // ms to fill the picker with 10,000 ids and paint it, median
    double floor = 0; // ms to give a bare list view the same ids and paint it, median
};

// Every round fills both with a fresh list of the same ids, as a second fetch of the models does.
Filling fillTenThousandIDs(int rounds)
{
    ModelPicker picker;
    picker.resize(420, 200);
    picker.show();
    QStringListModel bareIDs;
    QListView bare;
    bare.setModel(&bareIDs);
    bare.setUniformItemSizes(true);
    bare.resize(420, 200);
    bare.show();
    QCoreApplication::processEvents();
    std::vector<double> ours, floor;
    Filling figures;
    for (int round = 0; round < rounds; ++round) {
        QStringList ids;
        for (int i = 0; i < 10'000; ++i)
            ids.append(QStringLiteral("model-%1-r%2").arg(i, 5, 10, QLatin1Char('0')).arg(round));
        const QStringList same = ids;
        double start = BenchFigures::threadCpuMs();
        picker.setModels(ids);
        picker.setCurrent(ids[5000]);
        picker.repaint();
        ours.push_back(BenchFigures::threadCpuMs() - start);
        start = BenchFigures::threadCpuMs();
        bareIDs.setStringList(same);
        bare.setCurrentIndex(bareIDs.index(5000));
        bare.scrollTo(bareIDs.index(5000));
        bare.repaint();
        floor.push_back(BenchFigures::threadCpuMs() - start);
    }
    figures.ours = BenchFigures::median(ours);
    figures.floor = BenchFigures::median(floor);
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = BenchFigures::quickMode(argc, argv) ? 2 : 7;
    Verdict verdict;
    std::printf("connect-AI steps\n");
    const Stepping stepping = stepTwoHundredTimes(rounds);
    std::printf("  step to step, 200 times, picture painted       %9.3f ms\n", stepping.ours);
    std::printf("  a label's text, its window repainted, 200 times %8.3f ms\n", stepping.floor);
    std::printf("  only the title and instruction changed in place  %8.3f ms\n", stepping.least);
    std::printf("  step to step against a label's change (no target) %7.3fx\n",
                stepping.ours / std::max(stepping.floor, 0.001));
    std::printf("  that least change against a label's (no target)  %7.3fx\n",
                stepping.least / std::max(stepping.floor, 0.001));
    std::printf("  the slowest single step (no target)             %8.3f ms\n",
                BenchFigures::percentile(stepping.each, 1.0));
    verdict.atMost("step to step against only the title and instruction changed",
                   stepping.ours / std::max(stepping.least, 0.001), 3.0, "x");
    verdict.atMost("a single step at the 95th percentile", BenchFigures::percentile(stepping.each, 0.95), 16.0, " ms");
    const Filling filling = fillTenThousandIDs(rounds);
    std::printf("  the model list given 10,000 ids and painted    %9.3f ms\n", filling.ours);
    std::printf("  a bare list view given them and painted        %9.3f ms\n", filling.floor);
    verdict.atMost("the model list against a bare list view", filling.ours / std::max(filling.floor, 0.001), 3.0, "x");
    // At once: within a frame.
    verdict.atMost("the model list's fill", filling.ours, 16.0, " ms");
    return verdict.exitCode();
}
