// Matrix-vector products: every variant against the serial product, the block product on a smaller
// team, the deterministic input, preconditions.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <omp.h>
#include <sys/resource.h>

#include "../../support/Sanitizers.h"
#include "AssertionPattern.h"
#include "LibRandom.h"
#include "OMP_Matrix_vector.h"

namespace {

using Vector = std::vector<double>;

struct Input {
    int size;
    Vector a, v;
};

// The generated input, with signs mixed in so that the summation order shows in the rounding.
Input MakeInput(int size) {
    double *pMatrix = nullptr, *pVector = nullptr, *pResult = nullptr;
    EXPECT_EQ(CreateMatrixVector(&pMatrix, &pVector, &pResult, size), 0);
    Input in{size, Vector(pMatrix, pMatrix + static_cast<size_t>(size) * size),
             Vector(pVector, pVector + size)};
    FreeMatrixVector(pMatrix, pVector, pResult);
    for (size_t e = 0; e < in.a.size(); e += 3)
        in.a[e] = -in.a[e];
    return in;
}

using Product = std::function<int(double *, double *, double *, int)>;

// r = A v with r prefilled (garbage unless the variant adds into it).
Vector Multiply(const Product &product, Input in, double prefill) {
    Vector r(in.size, prefill);
    EXPECT_EQ(product(in.a.data(), in.v.data(), r.data(), in.size), 0);
    return r;
}

bool BitwiseEqual(const Vector &x, const Vector &y) {
    return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

// Every entry within a few rounding steps of the serial product's (summing |A[i][j] v[j]| bounds
// the error of any summation order).
void ExpectClose(const Vector &r, const Vector &serial, const Input &in) {
    for (int i = 0; i < in.size; i++) {
        double magnitude = 0;
        for (int j = 0; j < in.size; j++)
            magnitude += std::fabs(in.a[static_cast<size_t>(i) * in.size + j] * in.v[j]);
        EXPECT_NEAR(r[i], serial[i], 1e-13 * magnitude) << "row " << i;
    }
}

Product Block(int grid) {
    return [grid](double *a, double *v, double *r, int n) {
        return OMP_BlockMatrixVectorMultiplication(a, v, r, n, grid);
    };
}

Product Nested(int threads) {
    return [threads](double *a, double *v, double *r, int n) {
        return OMP_NestedMatrixVectorMultiplication(a, v, r, n, threads);
    };
}

TEST(OMP_MatrixVector, VariantsAgreeWithTheSerialProduct) {
    for (int size : {1, 6, 12, 36, 100}) {
        SCOPED_TRACE("Size " + std::to_string(size));
        const Input in = MakeInput(size);
        const Vector serial = Multiply(SerialMatrixVectorMultiplication, in, 7.5);
        for (int threads : {1, 2, 3, 4, 8}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            omp_set_num_threads(threads);
            // Same additions in the same order per row: exactly the serial result.
            EXPECT_TRUE(BitwiseEqual(Multiply(OMP_RowMatrixVectorMultiplication, in, 0.0), serial));
            if (size > 36) // one parallel region per row (nested: threads x threads threads) in these two
                continue;
            ExpectClose(Multiply(OMP_ReductionMatrixVectorMultiplication, in, 7.5), serial, in);
            if (threads <= 4)
                ExpectClose(Multiply(Nested(threads), in, 7.5), serial, in);
        }
        for (int grid : {1, 4, 9, 16, 36})
            if (size % static_cast<int>(std::sqrt(grid)) == 0) {
                SCOPED_TRACE("grid of " + std::to_string(grid));
                ExpectClose(Multiply(Block(grid), in, 7.5), serial, in);
            }
    }
}

TEST(OMP_MatrixVector, SizeOne) {
    Input in{1, {2.5}, {-4}};
    for (const Product &p :
         {Product(SerialMatrixVectorMultiplication), Product(OMP_RowMatrixVectorMultiplication),
          Product(OMP_ReductionMatrixVectorMultiplication), Block(1), Nested(2)})
        EXPECT_EQ(Multiply(p, in, 0.0), (Vector{-10}));
}

TEST(OMP_MatrixVector, RowProductAddsIntoTheResult) {
    const Input in = MakeInput(12);
    Input work = in;
    Vector r(12, 0.0);
    omp_set_num_threads(3);
    OMP_RowMatrixVectorMultiplication(work.a.data(), work.v.data(), r.data(), 12);
    OMP_RowMatrixVectorMultiplication(work.a.data(), work.v.data(), r.data(), 12);
    const Vector once = Multiply(SerialMatrixVectorMultiplication, in, 0.0);
    for (int i = 0; i < 12; i++)
        EXPECT_NEAR(r[i], 2 * once[i], 1e-12 * std::fabs(once[i]) + 1e-12);
}

// Inside a parallel region without nesting the block product gets a team of one thread, which
// must still cover every block.
TEST(OMP_MatrixVector, BlockProductOnASmallerTeam) {
    const Input in = MakeInput(12);
    const Vector serial = Multiply(SerialMatrixVectorMultiplication, in, 0.0);
    Input work = in;
    Vector r(12, 99.0);
    omp_set_max_active_levels(1);
#pragma omp parallel num_threads(2)
    {
        if (omp_get_thread_num() == 0)
            OMP_BlockMatrixVectorMultiplication(work.a.data(), work.v.data(), r.data(), 12, 9);
    }
    ExpectClose(r, serial, in);
}

TEST(OMP_MatrixVector, InputIsTheSameInEveryRun) {
    double *a1, *v1, *r1, *a2, *v2, *r2;
    ASSERT_EQ(CreateMatrixVector(&a1, &v1, &r1, 30), 0);
    std::srand(12345); // whatever the sequence did before, the input starts from seed 0
    ASSERT_EQ(CreateMatrixVector(&a2, &v2, &r2, 30), 0);
    EXPECT_EQ(std::memcmp(a1, a2, 900 * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(v1, v2, 30 * sizeof(double)), 0);
    for (int i = 0; i < 900; i++)
        EXPECT_TRUE(a1[i] >= 0 && a1[i] <= 32.767);
    for (int i = 0; i < 30; i++) {
        EXPECT_EQ(r1[i], 0.0);
        EXPECT_TRUE(v1[i] >= 0 && v1[i] <= 32.767);
    }
    FreeMatrixVector(a1, v1, r1);
    FreeMatrixVector(a2, v2, r2);
}

// Each row's matrix entries come before the row's vector entry, from the sequence seeded with 0.
TEST(OMP_MatrixVector, FillDrawsEachRowThenItsVectorEntry) {
    const int Size = 3;
    std::vector<double> a(Size * Size), v(Size);
    ASSERT_EQ(FillMatrixVector(a.data(), v.data(), Size), 0);
    std::srand(0);
    for (int i = 0; i < Size; i++) {
        for (int j = 0; j < Size; j++)
            EXPECT_EQ(a[i * Size + j], Rand15() / 1000.0) << "A[" << i << "][" << j << "]";
        EXPECT_EQ(v[i], Rand15() / 1000.0) << "v[" << i << "]";
    }
}

// Runs in a death-test child: under a 1 GB address-space limit the 3.2 GB matrix cannot be allocated.
void CreateMatrixVectorBeyondTheMemoryLimit() {
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = 1L << 30;
    setrlimit(RLIMIT_AS, &limit);
    double *a = nullptr, *v = nullptr, *r = nullptr;
    const int status = CreateMatrixVector(&a, &v, &r, 20000);
    std::exit(status == 0 && a == nullptr ? 0 : 1);
}

TEST(OMP_MatrixVector, FailedAllocationFillsNothing) {
    WPX_SKIP_UNDER_ADDRESS_SANITIZER("its 1 GB address-space limit leaves no room for the shadow memory");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CreateMatrixVectorBeyondTheMemoryLimit(), testing::ExitedWithCode(0), "");
}

TEST(OMP_MatrixVectorAssertions, RefuseBadArguments) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static Vector a(100, 1.0), v(10, 1.0), r(10);
    using Call = std::function<int(double *, double *, double *, int)>;
    const std::vector<std::pair<std::string, Call>> plain = {
        {"Row", OMP_RowMatrixVectorMultiplication},
        {"Reduction", OMP_ReductionMatrixVectorMultiplication},
        {"Nested", Nested(2)},
        {"Serial", SerialMatrixVectorMultiplication},
        {"Block", Block(1)},
    };
    for (const auto &[name, call] : plain) {
        SCOPED_TRACE(name);
        EXPECT_DEATH(call(nullptr, v.data(), r.data(), 4), AssertionPattern("pMatrix", "OMP_Matrix_vector"));
        EXPECT_DEATH(call(a.data(), nullptr, r.data(), 4), AssertionPattern("pVector", "OMP_Matrix_vector"));
        EXPECT_DEATH(call(a.data(), v.data(), nullptr, 4), AssertionPattern("pResult", "OMP_Matrix_vector"));
        EXPECT_DEATH(call(a.data(), v.data(), r.data(), 0), AssertionPattern("Size>0", "OMP_Matrix_vector"));
    }
    const struct {
        int size, grid;
        std::string expression;
    } grids[] = {
        {6, 8, "GridSize * GridSize == GridThreadsNum"},
        {10, 9, "GridSize * BlockSize == Size"},
        {6, 0, "GridSize * BlockSize == Size"},  // refused without dividing by GridSize 0
        {6, -4, "GridSize * BlockSize == Size"}, // likewise
    };
    for (const auto &g : grids) {
        SCOPED_TRACE(g.expression + ", grid " + std::to_string(g.grid));
        EXPECT_DEATH(OMP_BlockMatrixVectorMultiplication(a.data(), v.data(), r.data(), g.size, g.grid),
                     AssertionPattern(g.expression, "OMP_Matrix_vector"));
    }
}

} // namespace
