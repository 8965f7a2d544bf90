// The problems the CMA-ES benchmarks run on: shifted and rotated versions
// of classic test functions, each seed its own instance (shift, rotation).
#pragma once

#include <Eigen/Dense>
#include <Eigen/QR>
#include <cmath>
#include <cstdint>
#include <random>

namespace cmaes_problems {

// Supplies seeded minimisation problems as plain functions of a vector z. A caller takes an entry
// of the problems table, draws its Instance once with instanceOf, then passes each candidate row
// to valueAt, which shifts and rotates it before calling the function. The same problem, dimension
// and seed give the same instance, which lets different searches be compared.
struct Instance {
    Eigen::VectorXd shift;
    Eigen::MatrixXd rotation;
};

using Function = double (*)(const Eigen::VectorXd& z);

inline double rastrigin(const Eigen::VectorXd& z) {
    return 10.0 * static_cast<double>(z.size()) +
           (z.array().square() - 10 * (2 * M_PI * z.array()).cos()).sum();
}
inline double rosenbrock(const Eigen::VectorXd& z) {
    double sum = 0;
    // Written as j + 1 < size because each term needs a following coordinate; a single coordinate
    // gives 0.
    for (Eigen::Index j = 0; j + 1 < z.size(); ++j) {
        const double x = z[j] + 1, next = z[j + 1] + 1;  // optimum at z = 0
        sum += 100 * (next - x * x) * (next - x * x) + (1 - x) * (1 - x);
    }
    return sum;
}
inline double ellipsoid(const Eigen::VectorXd& z) {
    double sum = 0;
    const double n = static_cast<double>(z.size());
    // Weights rise geometrically from 1 to 1e6: at 10-D, i = 3 has exponent 3/9 and weight 100.
    // The division by n - 1 needs at least two dimensions.
    for (Eigen::Index i = 0; i < z.size(); ++i)
        sum += std::pow(1e6, static_cast<double>(i) / (n - 1)) * z[i] * z[i];
    return sum;
}
// The minimum, near 420.97 in each coordinate, holds only inside the bound of 500; farther out the
// function drops below 0.
inline double schwefel(const Eigen::VectorXd& x) {
    return 418.9828872724338 * static_cast<double>(x.size()) -
           (x.array() * x.array().abs().sqrt().sin()).sum();
}

struct Problem {
    const char* name;
    Function function;
    double bound;
    bool shifted, rotated;
};
inline const Problem problems[] = {
    {"rastrigin", rastrigin, 5.12, true, false}, {"rastrigin rotated", rastrigin, 5.12, true, true},
    {"rosenbrock", rosenbrock, 5, true, false},  {"ellipsoid rotated", ellipsoid, 5, true, true},
    {"schwefel", schwefel, 500, false, false},
};

inline Instance instanceOf(const Problem& problem, std::uint32_t dimension, unsigned seed) {
    // The problem is not part of the seed, so entries with equal bounds share their shift, as the
    // two rastrigins do.
    std::mt19937_64 draws(seed * 7919u + dimension);
    // Keeps the optimum inside the box: within 4.096 of 0 for a bound of 5.12.
    std::uniform_real_distribution<double> within(-0.8 * problem.bound, 0.8 * problem.bound);
    std::normal_distribution<double> normal;
    Instance instance;
    instance.shift = Eigen::VectorXd::Zero(dimension);
    if (problem.shifted)
        for (std::uint32_t j = 0; j < dimension; ++j) instance.shift[j] = within(draws);
    instance.rotation = Eigen::MatrixXd::Identity(dimension, dimension);
    if (problem.rotated) {
        Eigen::MatrixXd random(dimension, dimension);
        for (Eigen::Index k = 0; k < random.size(); ++k) random.data()[k] = normal(draws);
        // Q is orthogonal, so it turns the axes without changing distances.
        instance.rotation = Eigen::HouseholderQR<Eigen::MatrixXd>(random).householderQ();
    }
    return instance;
}

inline double valueAt(const Problem& problem, const Instance& instance, const double* row,
                      std::uint32_t dimension) {
    const Eigen::Map<const Eigen::VectorXd> x(row, dimension);
    // Shifting comes before rotating, so x equal to the shift maps to z = 0 whatever the rotation.
    return problem.function(instance.rotation * (x - instance.shift));
}

}  // namespace cmaes_problems
