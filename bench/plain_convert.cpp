// The conversion done the plain way, as the floor of a tiny grid's run:
// fopen, fread a record at a time and fprintf a line at a time, one
// thread, nothing allocated but the streams, the same console text. It
// checks nothing and asks for nothing: a benchmark's reference, not a
// program for users.
//
//   kovelmar_plain_convert INPUT OUTPUT [DIGIT]
#include <cstdint>
#include <cstdio>

static const char* const VALUE_FORMATS[] = {
    "%g\t%g\t%6.0f\n", "%g\t%g\t%6.1f\n", "%g\t%g\t%6.2f\n", "%g\t%g\t%6.3f\n",
    "%g\t%g\t%6.4f\n", "%g\t%g\t%7.5f\n", "%g\t%g\t%8.6f\n", "%g\t%g\t%9.7f\n",
    "%g\t%g\t%10.8f\n", "%g\t%g\t%10.9g\n",
};

// A count as the program takes it: truncated, nothing for NaN or out of
// range.
static int32_t count_of(float value) {
    if (!(value >= -2147483648.0f && value < 2147483648.0f)) {
        return 0;
    }
    return static_cast<int32_t>(value);
}

int main(int argc, char* argv[]) {
    if (argc < 3) {
        fputs("usage: kovelmar_plain_convert INPUT OUTPUT [DIGIT]\n", stderr);
        return 2;
    }
    const char digit = argc == 4 ? argv[3][0] : '-';
    const char* const line = digit >= '0' && digit <= '9' ? VALUE_FORMATS[digit - '0']
                                                         : "%g\t%g\t%g\n";
    std::fputs("converting binary grid into an ASCII x-y-z format (columns for x and y "
               "coordinates and foir values)\n", stdout);
    FILE* in = fopen(argv[1], "rb");
    if (in == nullptr) {
        return 1;
    }
    float header[12] = {0};
    if (fread(header, 4, 12, in) != 12) {
        return 1;
    }
    FILE* out = fopen(argv[2], "w");
    if (out == nullptr) {
        return 1;
    }
    std::printf("Groesse eines Records: %d\n", 4);
    const float cs = header[4];
    const float nodata = header[5];
    fprintf(out, "ncols        %.0f\nnrows        %.0f\n", static_cast<double>(header[0]),
            static_cast<double>(header[1]));
    fprintf(out, "xllcorner    %g\nyllcorner    %g\n", static_cast<double>(header[2]),
            static_cast<double>(header[3]));
    fprintf(out, "cellsize     %g\nnodata_value %g\n", static_cast<double>(cs),
            static_cast<double>(nodata));
    const int32_t columns = count_of(header[0]);
    const int32_t rows = count_of(header[1]);
    for (int32_t row = 1; row <= rows; ++row) {
        for (int32_t column = 1; column <= columns; ++column) {
            float value;
            if (fread(&value, 4, 1, in) != 1) {
                return 1;
            }
            if (value > nodata) {
                const float x_corner = static_cast<float>(column) * cs + header[2];
                const float y_corner = static_cast<float>(rows - row) * cs + header[3];
                const double half = static_cast<double>(cs) * 0.5;
                fprintf(out, line, static_cast<double>(x_corner) - half,
                        static_cast<double>(y_corner) + half, static_cast<double>(value));
            }
        }
        putchar('.');
    }
    putchar('\n');
    fclose(in);
    return fclose(out) == 0 ? 0 : 1;
}
