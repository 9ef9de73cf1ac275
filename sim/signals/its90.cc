// ITS-90 thermocouple reference functions, temperature to EMF, for the
// letter-designated types. The coefficients are the standard's (NIST
// Monograph 175), constant term first, evaluated in double precision.
#include "sim/signals/its90.h"

#include <cctype>
#include <cmath>

namespace sim {

namespace {

// One temperature range and its polynomial in degC, giving millivolts. Only the first `count`
// entries of c are read; shorter sets leave the rest zero.
struct Its90Set {
  double low_celsius;
  double high_celsius;
  int count;
  double c[15];
};

// Sets are listed from cold to hot, each starting where the one before ends. The search in
// ThermocoupleEmfMillivolts depends on this order.
constexpr Its90Set kTypeJ[] = {
    {-210.000,
     760.000,
     9,
     {0.000000000000E+00, 5.038118781500E-02, 3.047583693000E-05, -8.568106572000E-08,
      1.322819529500E-10, -1.705295833700E-13, 2.094809069700E-16, -1.253839533600E-19,
      1.563172569700E-23}},
    {760.000,
     1200.000,
     6,
     {2.964562568100E+02, -1.497612778600E+00, 3.178710392400E-03, -3.184768670100E-06,
      1.572081900400E-09, -3.069136905600E-13}},
};

// The set above 0 degC has to stay at index 1, where the exponential term is added. That term also
// cancels its constant: at 0 degC it is about 0.0176 mV against -0.0176 mV, so the two sets meet
// at 0 mV.
constexpr Its90Set kTypeK[] = {
    {-270.000,
     0.000,
     11,
     {0.000000000000E+00, 3.945012802500E-02, 2.362237359800E-05, -3.285890678400E-07,
      -4.990482877700E-09, -6.750905917300E-11, -5.741032742800E-13, -3.108887289400E-15,
      -1.045160936500E-17, -1.988926687800E-20, -1.632269748600E-23}},
    {0.000,
     1372.000,
     10,
     {-1.760041368600E-02, 3.892120497500E-02, 1.855877003200E-05, -9.945759287400E-08,
      3.184094571900E-10, -5.607284488900E-13, 5.607505905900E-16, -3.202072000300E-19,
      9.715114715200E-23, -1.210472127500E-26}},
};

constexpr Its90Set kTypeS[] = {
    {-50.000,
     1064.180,
     9,
     {0.000000000000E+00, 5.403133086310E-03, 1.259342897400E-05, -2.324779686890E-08,
      3.220288230360E-11, -3.314651963890E-14, 2.557442517860E-17, -1.250688713930E-20,
      2.714431761450E-24}},
    {1064.180,
     1664.500,
     5,
     {1.329004440850E+00, 3.345093113440E-03, 6.548051928180E-06, -1.648562592090E-09,
      1.299896051740E-14}},
    {1664.500,
     1768.100,
     5,
     {1.466282326360E+02, -2.584305167520E-01, 1.636935746410E-04, -3.304390469870E-08,
      -9.432236906120E-15}},
};

// The set below 0 degC has 15 coefficients and fills c completely; a longer one would need a
// larger array.
constexpr Its90Set kTypeT[] = {
    {-270.000,
     0.000,
     15,
     {0.000000000000E+00, 3.874810636400E-02, 4.419443434700E-05, 1.184432310500E-07,
      2.003297355400E-08, 9.013801955900E-10, 2.265115659300E-11, 3.607115420500E-13,
      3.849393988300E-15, 2.821352192500E-17, 1.425159477900E-19, 4.876866228600E-22,
      1.079553927000E-24, 1.394502706200E-27, 7.979515392700E-31}},
    {0.000,
     400.000,
     9,
     {0.000000000000E+00, 3.874810636400E-02, 3.329222788000E-05, 2.061824340400E-07,
      -2.188225684600E-09, 1.099688092800E-11, -3.081575877200E-14, 4.547913529000E-17,
      -2.751290167300E-20}},
};

// The linear coefficient is negative, so the EMF first dips below zero: at 20 degC it is about
// -0.0026 mV. Code that turns voltage back into temperature cannot assume a rising curve here.
constexpr Its90Set kTypeB[] = {
    {0.000,
     630.615,
     7,
     {0.000000000000E+00, -2.465081834600E-04, 5.904042117100E-06, -1.325793163600E-09,
      1.566829190100E-12, -1.694452924000E-15, 6.299034709400E-19}},
    {630.615,
     1820.000,
     9,
     {-3.893816862100E+00, 2.857174747000E-02, -8.488510478500E-05, 1.578528016400E-07,
      -1.683534486400E-10, 1.110979401300E-13, -4.451543103300E-17, 9.897564082100E-21,
      -9.379133028900E-25}},
};

constexpr Its90Set kTypeR[] = {
    {-50.000,
     1064.180,
     10,
     {0.000000000000E+00, 5.289617297650E-03, 1.391665897820E-05, -2.388556930170E-08,
      3.569160010630E-11, -4.623476662980E-14, 5.007774410340E-17, -3.731058861910E-20,
      1.577164823670E-23, -2.810386252510E-27}},
    {1064.180,
     1664.500,
     6,
     {2.951579253160E+00, -2.520612513320E-03, 1.595645018650E-05, -7.640859475760E-09,
      2.053052910240E-12, -2.933596681730E-16}},
    {1664.500,
     1768.100,
     5,
     {1.522321182090E+02, -2.688198885450E-01, 1.712802804710E-04, -3.458957064530E-08,
      -9.346339710460E-15}},
};

// Both sets have a zero constant term, so they agree at 0 mV where they join.
constexpr Its90Set kTypeE[] = {
    {-270.000,
     0.000,
     14,
     {0.000000000000E+00, 5.866550870800E-02, 4.541097712400E-05, -7.799804868600E-07,
      -2.580016084300E-08, -5.945258305700E-10, -9.321405866700E-12, -1.028760553400E-13,
      -8.037012362100E-16, -4.397949739100E-18, -1.641477635500E-20, -3.967361951600E-23,
      -5.582732872100E-26, -3.465784201300E-29}},
    {0.000,
     1000.000,
     11,
     {0.000000000000E+00, 5.866550871000E-02, 4.503227558200E-05, 2.890840721200E-08,
      -3.305689665200E-10, 6.502440327000E-13, -1.919749550400E-16, -1.253660049700E-18,
      2.148921756900E-21, -1.438804178200E-24, 3.596089948100E-28}},
};

constexpr Its90Set kTypeN[] = {
    {-270.000,
     0.000,
     9,
     {0.000000000000E+00, 2.615910596200E-02, 1.095748422800E-05, -9.384111155400E-08,
      -4.641203975900E-11, -2.630335771600E-12, -2.265343800300E-14, -7.608930079100E-17,
      -9.341966783500E-20}},
    {0.000,
     1300.000,
     11,
     {0.000000000000E+00, 2.592939460100E-02, 1.571014188000E-05, 4.382562723700E-08,
      -2.526116979400E-10, 6.431181933900E-13, -1.006347151900E-15, 9.974533899200E-19,
      -6.086324560700E-22, 2.084922933900E-25, -3.068219615100E-29}},
};

// Type K above 0 degC adds a0 * exp(a1 * (t - a2)^2).
constexpr double kKExpA0 = 0.118597600000E+00;
// Negative, so the added term is a bell curve: it peaks at 0.1185976 mV when t equals kKExpA2 and
// fades on both sides.
constexpr double kKExpA1 = -0.118343200000E-03;
constexpr double kKExpA2 = 0.126968600000E+03;

// Points into the constant arrays above and owns nothing.
struct Its90Type {
  const Its90Set* sets;
  int set_count;
};

template <int N>
constexpr Its90Type TypeOf(const Its90Set (&sets)[N]) {
  // N is deduced from the array, so the count follows when a set is added or removed.
  return {sets, N};
}

// Indexed by ThermocoupleType.
constexpr Its90Type kTypes[] = {TypeOf(kTypeJ), TypeOf(kTypeK), TypeOf(kTypeS), TypeOf(kTypeT),
                                TypeOf(kTypeB), TypeOf(kTypeR), TypeOf(kTypeE), TypeOf(kTypeN)};

// Must keep the order of kTypes and of the enum, since ParseThermocoupleType casts a position in
// this list to a ThermocoupleType.
constexpr const char* kTypeNames[] = {"J", "K", "S", "T", "B", "R", "E", "N"};

// Horner's scheme, from the highest coefficient down, which avoids computing powers of t. For c =
// {1, 2, 3} and t = 2 the value goes 3, 8, 17, which is 1 + 2 * 2 + 3 * 4.
double Evaluate(const Its90Set& set, double t) {
  double value = 0.0;
  for (int i = set.count - 1; i >= 0; --i) value = value * t + set.c[i];
  return value;
}

}  // namespace

double ThermocoupleEmfMillivolts(ThermocoupleType type, double celsius) {
  const auto index = static_cast<unsigned>(type);
  // A negative value becomes a large unsigned one, so this single test covers both ends. An
  // unknown type yields 0 mV, which callers cannot tell from a real reading of 0.
  if (index >= std::size(kTypes)) return 0.0;
  const Its90Type& table = kTypes[index];
  // The first set whose range reaches above t; temperatures outside the
  // standard's ranges use the nearest set.
  int chosen = table.set_count - 1;
  // The last set is the default, so the loop leaves it out. For type S, 1700 degC is below neither
  // 1064.18 nor 1664.5 and ends with set 2. The comparison is strict, so exactly 1064.18 already
  // belongs to set 1.
  for (int i = 0; i < table.set_count - 1; ++i) {
    if (celsius < table.sets[i].high_celsius) {
      chosen = i;
      break;
    }
  }
  double emf = Evaluate(table.sets[chosen], celsius);
  // Tied to the chosen set and not to the temperature, so it also applies above 1372 degC, where
  // set 1 is still in use.
  if (type == ThermocoupleType::kK && chosen == 1) {
    const double d = celsius - kKExpA2;
    emf += kKExpA0 * std::exp(kKExpA1 * d * d);
  }
  return emf;
}

const char* ThermocoupleTypeName(ThermocoupleType type) {
  const auto index = static_cast<unsigned>(type);
  return index < std::size(kTypeNames) ? kTypeNames[index] : "?";
}

std::optional<ThermocoupleType> ParseThermocoupleType(std::string_view name) {
  if (name.size() != 1) return std::nullopt;
  // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned char.
  // Lower case is accepted: "k" becomes 'K', found at index 1.
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  for (unsigned i = 0; i < std::size(kTypeNames); ++i) {
    if (kTypeNames[i][0] == letter) return static_cast<ThermocoupleType>(i);
  }
  return std::nullopt;
}

}  // namespace sim
