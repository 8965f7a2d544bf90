// Least-squares fit of a model to measured points, as an archipel objective
// in a shared library (archipel --fitness data_fit.so --dimension 2).
//
// The model is y = b1 (1 - exp(-b2 x)) and the default data NIST's Misra1a
// (Statistical Reference Datasets): 14 points, certified b1 = 238.94212918,
// b2 = 5.5015643181e-4, residual sum of squares 0.12455138894. The GA
// searches b1 and b2 themselves, each within its own bounds
// (archipel_bounds), where one domain for both would need them scaled.
//
// --fitness-argument FILE fits other data: one "x,y" line per point.
#include <archipel/objective.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Point {
    double x;
    double y;
};

std::vector<Point> points = {{77.6, 10.07},  {114.9, 14.73}, {141.1, 17.94}, {190.8, 23.93},
                             {239.9, 29.61}, {289.0, 35.18}, {332.8, 40.02}, {378.4, 44.82},
                             {434.8, 50.76}, {477.3, 55.05}, {536.8, 61.01}, {593.1, 66.40},
                             {689.1, 75.47}, {760.0, 81.78}};

std::string lastError;

bool readPoints(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        lastError = "cannot open the data file '" + path + "'";
        return false;
    }
    std::vector<Point> read;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Point point;
        char comma = 0;
        if (!(fields >> point.x >> comma >> point.y) || comma != ',') {
            lastError = "'" + path + "' line " + std::to_string(number) + ": not x,y";
            return false;
        }
        read.push_back(point);
    }
    if (read.empty()) {
        lastError = "'" + path + "' holds no points";
        return false;
    }
    points = read;
    return true;
}

double residualSquares(double b1, double b2) {
    double squares = 0.0;
    for (const Point& point : points) {
        const double residual = point.y - b1 * (1.0 - std::exp(-b2 * point.x));
        squares += residual * residual;
    }
    return squares;
}

}  // namespace

int archipel_init(uint32_t dimension, const char* argument) {
    if (dimension != 2) {
        lastError = "the model has 2 parameters (b1, b2): give --dimension 2, not " +
                    std::to_string(dimension);
        return 1;
    }
    if (*argument != '\0' && !readPoints(argument)) return 2;
    return 0;
}

const char* archipel_last_error(void) {
    return lastError.c_str();
}

void archipel_fitness(const float* x, uint32_t rows, uint32_t dimension, float* values) {
    for (uint32_t i = 0; i < rows; ++i) {
        const float* row = x + static_cast<std::size_t>(i) * dimension;
        values[i] = static_cast<float>(residualSquares(row[0], row[1]));
    }
}

// Orders of magnitude a modeller would know: b1 is the curve's plateau,
// about the largest y; b2 the inverse of the x where the curve bends.
int archipel_bounds(uint32_t dimension, float* lower, float* upper) {
    if (dimension != 2) return 1;
    lower[0] = 100.0f;
    upper[0] = 400.0f;
    lower[1] = 1e-4f;
    upper[1] = 1e-3f;
    return 0;
}
