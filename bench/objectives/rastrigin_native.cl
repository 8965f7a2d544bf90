// Rastrigin in float with the device's native cosine, for archipel
// --fitness: where a few ulps of the objective do not matter, float
// arithmetic and native_ functions cost a fraction of double precision's.
float fitness(const global float* x, uint dimension) {
    float sum = (float)(dimension * 10u);
    for (uint i = 0; i < dimension; ++i) {
        const float v = x[i];
        sum += v * v - 10.0f * native_cos(v * 6.2831853f);
    }
    return sum;
}
