// The fuzz targets as plain programs, for the normal build and CI: every file of the
// corpora given on the command line goes through the target once as it is, then with
// deterministic mutations (bit flips, cuts, inserted and repeated bytes) up to a fixed
// number of runs, so that a change that breaks a target's robustness shows in `make test`
// within seconds, without clang. `make fuzz` runs the real libFuzzer for far longer.
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// The input being run, for the abort handler: a finding is useless without it.
QByteArray g_current;

void saveInputOnAbort(int) {
    static const char name[] = "replay-crash-input";
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        [[maybe_unused]] auto written = ::write(fd, g_current.constData(), g_current.size());
        ::close(fd);
        static const char note[] = "replay: the failing input is in ./replay-crash-input\n";
        written = ::write(STDERR_FILENO, note, sizeof note - 1);
    }
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
}

void run(const QByteArray& input) {
    g_current = input;
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.constData()),
                           static_cast<size_t>(input.size()));
}

QByteArray mutate(QByteArray input, std::mt19937& random) {
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
        const auto position = [&](qsizetype size) {
            return size == 0 ? 0 : static_cast<qsizetype>(random() % static_cast<unsigned>(size));
        };
        switch (random() % 6) {
        case 0: // flip one bit
            if (!input.isEmpty())
                input[position(input.size())] ^= static_cast<char>(1u << (random() % 8));
            break;
        case 1: // an interesting byte
            if (!input.isEmpty()) {
                static const char interesting[] = {0, 1, 0x7f, char(0x80), char(0xff), '\n',
                                                   '\r', '"', '[', ']', '%', '.'};
                input[position(input.size())] = interesting[random() % sizeof interesting];
            }
            break;
        case 2: // cut the end off
            input.truncate(position(input.size() + 1));
            break;
        case 3: // drop a stretch
            if (!input.isEmpty()) {
                const qsizetype at = position(input.size());
                input.remove(at, 1 + position(input.size() - at));
            }
            break;
        case 4: // insert random bytes
        {
            QByteArray bytes(1 + static_cast<qsizetype>(random() % 8), '\0');
            for (char& b : bytes)
                b = static_cast<char>(random());
            input.insert(position(input.size() + 1), bytes);
            break;
        }
        case 5: // repeat a stretch
            if (!input.isEmpty()) {
                const qsizetype at = position(input.size());
                const QByteArray stretch = input.mid(at, 1 + position(input.size() - at));
                input.insert(position(input.size() + 1), stretch.repeated(1 + random() % 4));
            }
            break;
        }
    }
    return input;
}

} // namespace

// replay [--runs N] FILE_OR_DIRECTORY...
// Every file once, then mutations of them up to about N runs in all (default 3000), so
// that a corpus that grows with the fuzzer's finds does not make the test slower.
int main(int argc, char** argv) {
    std::signal(SIGABRT, saveInputOnAbort);
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    int runs = 3000;
    std::vector<QString> inputs;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--runs" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else
            inputs.push_back(QString::fromLocal8Bit(argument));
    }
    std::vector<QString> files;
    for (const QString& input : inputs) {
        if (QFileInfo(input).isDir()) {
            QDirIterator it(input, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                files.push_back(it.next());
        } else {
            files.push_back(input);
        }
    }
    std::sort(files.begin(), files.end()); // the same order, so the same mutations, every run
    if (files.empty()) {
        std::fprintf(stderr, "replay: no inputs\n");
        return 2;
    }

    const int mutations = std::max<int>(0, runs / static_cast<int>(files.size()) - 1);
    std::mt19937 random(20240611);
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "replay: cannot read %s\n", qPrintable(path));
            return 2;
        }
        const QByteArray seed = file.readAll();
        run(seed);
        for (int m = 0; m < mutations; ++m)
            run(mutate(seed, random));
    }
    std::printf("replayed %zu inputs with %d mutations each\n", files.size(), mutations);
    return 0;
}
