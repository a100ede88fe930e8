// The column-block product: every task count gives C += A * B per repetition, bit for bit the
// same, and A and B stay unchanged.
#include "DataParallel.h"
#include "Random.h"
#include "tpgemm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Two objects of the same size start with equal inputs because the seeds are fixed, so results
// computed under different settings can be compared directly. C is not filled here: the tests rely
// on it starting at 0.0.
struct Matrices {
    explicit Matrices(int64_t n) : domain(n), A(domain), B(domain), C(domain) {
        fillRandom(A, 1001);
        fillRandom(B, 2003);
    }
    // Must stay declared before the arrays: members are initialised in declaration order, and A, B
    // and C are built from it.
    Domain2D domain;
    Array2D A, B, C;
};

std::vector<double> copyOf(const Array2D &array) {
    return {array.data(), array.data() + array.size()};
}

// Runs timeRepetitions with its lines captured; returns them.
std::string timedRepetitions(int64_t nRepeat, Matrices &m) {
    testing::internal::CaptureStdout();
    timeRepetitions(nRepeat, m.C, m.A, m.B);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Counts newline characters, so a last line without its newline would not count.
int countLines(const std::string &text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Tests change the process-wide task count. TearDown also runs after a fatal assertion, so a
// failing test cannot pass its setting on to the next one.
class MatrixProduct : public testing::Test {
protected:
    void SetUp() override { saved = runtimeOptions().dataPar; }
    void TearDown() override { runtimeOptions().dataPar = saved; }
    DataParOptions saved;
};

} // namespace

TEST_F(MatrixProduct, CHoldsRepetitionsTimesAB) {
    const int64_t n = 23, repetitions = 3;
    Matrices m(n);
    const std::vector<double> a = copyOf(m.A), b = copyOf(m.B);
    EXPECT_EQ(countLines(timedRepetitions(repetitions, m)), repetitions);
    for (int64_t j = 1; j <= n; ++j)
        for (int64_t i = 1; i <= n; ++i) {
            double product = 0.0;
            for (int64_t k = 1; k <= n; ++k)
                product += m.A(j, k) * m.B(k, i);
            // Stream values lie between 0 and 1, so an entry is below repetitions * n, and the
            // tolerance scales with that bound: 1e-12 * 3 * 23 = 6.9e-11.
            EXPECT_NEAR(m.C(j, i), repetitions * product, 1e-12 * repetitions * n)
                << "[" << j << ", " << i << "]";
        }
    EXPECT_EQ(copyOf(m.A), a);
    EXPECT_EQ(copyOf(m.B), b);
}

TEST_F(MatrixProduct, SameResultForEveryTaskCount) {
    const int64_t n = 41;
    runtimeOptions().dataPar.tasksPerLocale = 1;
    Matrices serial(n);
    multiplyByColumns(serial.C, serial.A, serial.B);
    multiplyByColumns(serial.C, serial.A, serial.B);
    // 41 allows one task per column and 64 asks for more tasks than there are columns. The second
    // call adds to a C that is no longer zero.
    for (int64_t tasks : {2, 3, 4, 8, 41, 64}) {
        runtimeOptions().dataPar.tasksPerLocale = tasks;
        Matrices m(n);
        multiplyByColumns(m.C, m.A, m.B);
        multiplyByColumns(m.C, m.A, m.B);
        EXPECT_EQ(copyOf(m.C), copyOf(serial.C)) << tasks << " tasks";
    }
}

// The product's join returns only once its tasks no longer count as running, so the next product
// (or fill) gets its full task count.
TEST_F(MatrixProduct, JoinLeavesOnlyTheCallingTaskRunning) {
    Matrices m(8);
    for (int repetition = 0; repetition < 10000; ++repetition) {
        multiplyByColumns(m.C, m.A, m.B);
        ASSERT_EQ(runningTaskCount(), 1) << "repetition " << repetition;
    }
}

TEST_F(MatrixProduct, ColumnBlockTaskWritesOnlyItsColumnsAndJoins) {
    const int64_t n = 10;
    Matrices m(n);
    JoinCounter counter;
    // The block task counts itself down when it finishes, so it must be counted first for the
    // value to end at 0.
    counter.increment();
    multiplyColumnBlock(n, 4, 1, counter, Range1D{1, n, 1}, m.C, m.A, m.B); // zero-based columns 3-4
    EXPECT_EQ(counter.value(), 0);
    for (int64_t j = 1; j <= n; ++j)
        for (int64_t i = 1; i <= n; ++i) {
            // Columns 3-4 counted from zero are 4 and 5 here. Their entries are sums of positive
            // products, so none can be 0.0.
            if (i == 4 || i == 5)
                EXPECT_NE(m.C(j, i), 0.0) << "[" << j << ", " << i << "]";
            else
                EXPECT_EQ(m.C(j, i), 0.0) << "[" << j << ", " << i << "]";
        }
}

TEST_F(MatrixProduct, EmptyMatricesPrintOneLinePerRepetition) {
    Matrices m(0);
    EXPECT_EQ(countLines(timedRepetitions(2, m)), 2);
    EXPECT_EQ(countLines(timedRepetitions(0, m)), 0);
}
