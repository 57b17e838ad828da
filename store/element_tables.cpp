// The element data tables, built by the module's static initialisation before its entry
// point runs. Globals of one unit are built in order of definition and destroyed in reverse,
// so each table is complete before the next is made from it.
#include "store/element_tables.hpp"

#include <string_view>

namespace molvex {

namespace {

// One radius row; the symbol views point into string literals, which live for the whole run, so
// the table can be constexpr.
struct ElementRadius {
    std::string_view symbol;
    double radius;
};

// Van der Waals radii in Angstrom.
constexpr ElementRadius radii[] = {
    {"H", 1.1},   {"He", 1.4},  {"Li", 1.82}, {"Be", 1.53}, {"B", 1.92},  {"C", 1.7},
    {"N", 1.55},  {"O", 1.52},  {"F", 1.47},  {"Ne", 1.54}, {"Na", 2.27}, {"Mg", 1.73},
    {"Al", 1.84}, {"Si", 2.1},  {"P", 1.8},   {"S", 1.8},   {"Cl", 1.75}, {"Ar", 1.88},
    {"K", 2.75},  {"Ca", 2.31}, {"Sc", 2.15}, {"Ti", 2.11}, {"V", 2.07},  {"Cr", 2.06},
    {"Mn", 2.05}, {"Fe", 2.04}, {"Co", 2.0},  {"Ni", 1.97}, {"Cu", 1.96}, {"Zn", 2.01},
    {"Ga", 1.87}, {"Ge", 2.11}, {"As", 1.85}, {"Se", 1.9},  {"Br", 1.85}, {"Kr", 2.02},
    {"Rb", 3.03}, {"Sr", 2.49}, {"Y", 2.32},  {"Zr", 2.23}, {"Nb", 2.18}, {"Mo", 2.17},
    {"Tc", 2.16}, {"Ru", 2.13}, {"Rh", 2.1},  {"Pd", 2.1},  {"Ag", 2.11}, {"Cd", 2.18},
    {"In", 1.93}, {"Sn", 2.17}, {"Sb", 2.06}, {"Te", 2.06}, {"I", 1.98},  {"Xe", 2.16},
    {"Cs", 3.43}, {"Ba", 2.68}, {"La", 2.43}, {"Ce", 2.42}, {"Pr", 2.4},  {"Nd", 2.39},
    {"Pm", 2.38}, {"Sm", 2.36}, {"Eu", 2.35}, {"Gd", 2.34}, {"Tb", 2.33}, {"Dy", 2.31},
    {"Ho", 2.3},  {"Er", 2.29}, {"Tm", 2.27}, {"Yb", 2.26}, {"Lu", 2.24}, {"Hf", 2.23},
    {"Ta", 2.22}, {"W", 2.18},  {"Re", 2.16}, {"Os", 2.16}, {"Ir", 2.13}, {"Pt", 2.13},
    {"Au", 2.14}, {"Hg", 2.23}, {"Tl", 1.96}, {"Pb", 2.02}, {"Bi", 2.07}, {"Po", 1.97},
    {"At", 2.02}, {"Rn", 2.2},  {"Fr", 3.48}, {"Ra", 2.83}, {"Ac", 2.47}, {"Th", 2.45},
    {"Pa", 2.43}, {"U", 2.41},  {"Np", 2.39}, {"Pu", 2.43}, {"Am", 2.44},
};

// One element row with its atomic number, symbol and mass; all the lookup maps below, except the
// radius map, are made from these rows.
struct Element {
    std::int32_t number;
    std::string_view symbol;
    double mass;
};

// IUPAC symbols and atomic masses in g/mol: standard atomic weights where an element has
// one, the masses of the isotopes 98 and 145 for Tc and Pm, whole mass numbers otherwise.
constexpr Element elements[] = {
    {1, "H", 1.008},        {2, "He", 4.002602},  {3, "Li", 6.94},          {4, "Be", 9.0121831},
    {5, "B", 10.81},        {6, "C", 12.011},     {7, "N", 14.007},         {8, "O", 15.999},
    {9, "F", 18.998403163}, {10, "Ne", 20.1797},  {11, "Na", 22.98976928},  {12, "Mg", 24.305},
    {13, "Al", 26.9815385}, {14, "Si", 28.085},   {15, "P", 30.973761998},  {16, "S", 32.06},
    {17, "Cl", 35.45},      {18, "Ar", 39.948},   {19, "K", 39.0983},       {20, "Ca", 40.078},
    {21, "Sc", 44.955908},  {22, "Ti", 47.867},   {23, "V", 50.9415},       {24, "Cr", 51.9961},
    {25, "Mn", 54.938044},  {26, "Fe", 55.845},   {27, "Co", 58.933194},    {28, "Ni", 58.6934},
    {29, "Cu", 63.546},     {30, "Zn", 65.38},    {31, "Ga", 69.723},       {32, "Ge", 72.63},
    {33, "As", 74.921595},  {34, "Se", 78.971},   {35, "Br", 79.904},       {36, "Kr", 83.798},
    {37, "Rb", 85.4678},    {38, "Sr", 87.62},    {39, "Y", 88.90584},      {40, "Zr", 91.224},
    {41, "Nb", 92.90637},   {42, "Mo", 95.95},    {43, "Tc", 97.90721},     {44, "Ru", 101.07},
    {45, "Rh", 102.9055},   {46, "Pd", 106.42},   {47, "Ag", 107.8682},     {48, "Cd", 112.414},
    {49, "In", 114.818},    {50, "Sn", 118.71},   {51, "Sb", 121.76},       {52, "Te", 127.6},
    {53, "I", 126.90447},   {54, "Xe", 131.293},  {55, "Cs", 132.90545196}, {56, "Ba", 137.327},
    {57, "La", 138.90547},  {58, "Ce", 140.116},  {59, "Pr", 140.90766},    {60, "Nd", 144.242},
    {61, "Pm", 144.91276},  {62, "Sm", 150.36},   {63, "Eu", 151.964},      {64, "Gd", 157.25},
    {65, "Tb", 158.92535},  {66, "Dy", 162.5},    {67, "Ho", 164.93033},    {68, "Er", 167.259},
    {69, "Tm", 168.93422},  {70, "Yb", 173.045},  {71, "Lu", 174.9668},     {72, "Hf", 178.49},
    {73, "Ta", 180.94788},  {74, "W", 183.84},    {75, "Re", 186.207},      {76, "Os", 190.23},
    {77, "Ir", 192.217},    {78, "Pt", 195.084},  {79, "Au", 196.966569},   {80, "Hg", 200.592},
    {81, "Tl", 204.38},     {82, "Pb", 207.2},    {83, "Bi", 208.9804},     {84, "Po", 209.0},
    {85, "At", 210.0},      {86, "Rn", 222.0},    {87, "Fr", 223.0},        {88, "Ra", 226.0},
    {89, "Ac", 227.0},      {90, "Th", 232.0377}, {91, "Pa", 231.03588},    {92, "U", 238.02891},
    {93, "Np", 237.0},      {94, "Pu", 244.0},    {95, "Am", 243.0},        {96, "Cm", 247.0},
    {97, "Bk", 247.0},      {98, "Cf", 251.0},    {99, "Es", 252.0},        {100, "Fm", 257.0},
    {101, "Md", 258.0},     {102, "No", 259.0},   {103, "Lr", 262.0},       {104, "Rf", 267.0},
    {105, "Db", 268.0},     {106, "Sg", 271.0},   {107, "Bh", 274.0},       {108, "Hs", 269.0},
    {109, "Mt", 276.0},     {110, "Ds", 281.0},   {111, "Rg", 281.0},       {112, "Cn", 285.0},
    {113, "Nh", 286.0},     {114, "Fl", 289.0},   {115, "Mc", 288.0},       {116, "Lv", 293.0},
    {117, "Ts", 294.0},     {118, "Og", 294.0},
};

}  // namespace

// The five lookup tables are constructed empty at load. They are defined above module_static_init
// in this unit, so they exist before it fills them and are destroyed after it. Static initialisers
// in other units get no such order and must not read them. Radii cover H to Am, the other tables H
// to Og.
std::unordered_map<std::string, double> element_radius_by_symbol;
std::unordered_map<std::int32_t, std::string> element_symbol_by_number;
std::unordered_map<std::int32_t, double> element_mass_by_number;
std::unordered_map<std::string, std::int32_t> element_number_by_symbol;
std::unordered_map<std::string, double> element_mass_by_symbol;

// emplace keeps the first value for a symbol and skips later ones, so a repeated call adds
// nothing; "C", for example, maps to 1.7.
void build_element_radius_table() {
    for (const auto& [symbol, radius] : radii)
        element_radius_by_symbol.emplace(std::string(symbol), radius);
}

// Each row gives number to symbol and number to mass directly, so 6 maps to "C" and to 12.011.
void build_element_tables() {
    for (const auto& element : elements)
        element_symbol_by_number.emplace(element.number, std::string(element.symbol));
    // A second pass over the same rows; emplace keeps a mass already stored for a number, so each
    // number keeps its first row.
    for (const auto& element : elements)
        element_mass_by_number.emplace(element.number, element.mass);
    // Made from the filled number-to-symbol map, so it must follow both loops; the assignment
    // replaces whatever the map held before.
    element_number_by_symbol = invert_map(element_symbol_by_number);
    // Made from the map just assigned and the number-to-mass map, so it must come last.
    element_mass_by_symbol = compose_maps(element_number_by_symbol, element_mass_by_number);
}

namespace {

// Runs when the module is loaded, after the five tables above were constructed empty.
const bool module_static_init = [] {
    // The two builders read separate tables and fill separate maps, so their order between them
    // does not matter.
    build_element_radius_table();
    build_element_tables();
    // The bool only exists so that the lambda runs during static initialisation; nothing reads it.
    return true;
}();

}  // namespace

}  // namespace molvex
