// Coefficients of the ITS-90 thermocouple reference functions, as the
// standard publishes them, held as f32.
//
// Range choice: the temperature-to-EMF sets split where the standard splits
// them. The inverse sets are chosen by the lower bound of each set: a value
// below the next set's lower bound stays in the current set. For S and R
// the standard's second inverse set reaches beyond the start of the third
// (S: 1.874 to 11.950 mV and 10.332 to 17.536 mV; R: 1.923 to 13.228 mV and
// 11.361 to 19.739 mV); the third set takes over at its own lower bound.
// Values outside the standard's ranges are evaluated with the nearest set.

#include "analog/its90_tables.h"

#include <iterator>
#include <limits>

namespace qel {
namespace {

// The lookup is built at compile time in three layers: padded coefficient sets, range lists
// pairing an upper bound with a set, and one entry per thermocouple type and direction holding the
// term count and the list. A caller takes the entry for a type code, walks its ranges to the first
// bound above the value, and evaluates that set with the entry's single term count. The sets
// behind one entry must therefore share one array size, and the bounds must rise. This infinite
// bound closes each list, so a finite value finds a set.
constexpr float kRest = std::numeric_limits<float>::infinity();

// Type J.
constexpr float kJTempToEmf0[9] = {  // -210 to 760 degC
    0.000000000000E+00f,  5.038118781500E-02f,  3.047583693000E-05f,
    -8.568106572000E-08f, 1.322819529500E-10f,  -1.705295833700E-13f,
    2.094809069700E-16f,  -1.253839533600E-19f, 1.563172569700E-23f};
// Six coefficients in an array of nine: the remaining elements are zero-initialised and add
// nothing, which lets this set be evaluated with the nine terms of kJTempToEmf0.
constexpr float kJTempToEmf1[9] = {  // 760 to 1200 degC
    2.964562568100E+02f,  -1.497612778600E+00f, 3.178710392400E-03f,
    -3.184768670100E-06f, 1.572081900400E-09f,  -3.069136905600E-13f};
constexpr float kJEmfToTemp0[9] = {  // -8.095 to 0 mV
    0.00000000E+00f,  1.95282680E+01f,  -1.22861850E+00f, -1.07521780E+00f, -5.90869330E-01f,
    -1.72567130E-01f, -2.81315130E-02f, -2.39633700E-03f, -8.38233210E-05f};
constexpr float kJEmfToTemp1[9] = {  // 0 to 42.919 mV
    0.00000000E+00f,  1.97842500E+01f, -2.00120400E-01f, 1.03696900E-02f,
    -2.54968700E-04f, 3.58515300E-06f, -5.34428500E-08f, 5.09989000E-10f};
constexpr float kJEmfToTemp2[9] = {  // 42.919 to 69.553 mV
    -3.11358187E+03f, 3.00543684E+02f,  -9.94773230E+00f,
    1.70276630E-01f,  -1.43033468E-03f, 4.73886084E-06f};
// Type K.
constexpr float kKTempToEmf0[11] = {  // -270 to 0 degC
    0.000000000000E+00f,  3.945012802500E-02f,  2.362237359800E-05f,  -3.285890678400E-07f,
    -4.990482877700E-09f, -6.750905917300E-11f, -5.741032742800E-13f, -3.108887289400E-15f,
    -1.045160936500E-17f, -1.988926687800E-20f, -1.632269748600E-23f};
// This is only part of the type K function; the exponential built from kTypeKExpA0 to kTypeKExpA2
// has to be added. At 0 degC it gives 0.1185976 * exp(-1.908), about 0.0176 mV, which cancels the
// constant term here. Without it the EMF at 0 degC would be -0.0176 mV.
constexpr float kKTempToEmf1[11] = {  // 0 to 1372 degC
    -1.760041368600E-02f, 3.892120497500E-02f,  1.855877003200E-05f, -9.945759287400E-08f,
    3.184094571900E-10f,  -5.607284488900E-13f, 5.607505905900E-16f, -3.202072000300E-19f,
    9.715114715200E-23f,  -1.210472127500E-26f};
// The size must stay 10 although nine values are listed. Function takes the term count from this
// first set, so a size of 9 would drop the tenth coefficient of kKEmfToTemp1.
constexpr float kKEmfToTemp0[10] = {  // -5.891 to 0 mV
    0.00000000E+00f,  2.51734620E+01f,  -1.16628780E+00f, -1.08336380E+00f, -8.97735400E-01f,
    -3.73423770E-01f, -8.66326430E-02f, -1.04505980E-02f, -5.19205770E-04f};
constexpr float kKEmfToTemp1[10] = {  // 0 to 20.644 mV
    0.00000000E+00f,  2.50835500E+01f, 7.86010600E-02f,  -2.50313100E-01f, 8.31527000E-02f,
    -1.22803400E-02f, 9.80403600E-04f, -4.41303000E-05f, 1.05773400E-06f,  -1.05275500E-08f};
constexpr float kKEmfToTemp2[10] = {  // 20.644 to 54.886 mV
    -1.31805800E+02f, 4.83022200E+01f, -1.64603100E+00f, 5.46473100E-02f,
    -9.65071500E-04f, 8.80219300E-06f, -3.11081000E-08f};
// Type S.
constexpr float kSTempToEmf0[9] = {  // -50 to 1064.18 degC
    0.000000000000E+00f,  5.403133086310E-03f,  1.259342897400E-05f,
    -2.324779686890E-08f, 3.220288230360E-11f,  -3.314651963890E-14f,
    2.557442517860E-17f,  -1.250688713930E-20f, 2.714431761450E-24f};
constexpr float kSTempToEmf1[9] = {  // 1064.18 to 1664.5 degC
    1.329004440850E+00f, 3.345093113440E-03f, 6.548051928180E-06f, -1.648562592090E-09f,
    1.299896051740E-14f};
constexpr float kSTempToEmf2[9] = {  // 1664.5 to 1768.1 degC
    1.466282326360E+02f, -2.584305167520E-01f, 1.636935746410E-04f, -3.304390469870E-08f,
    -9.432236906120E-15f};
constexpr float kSEmfToTemp0[10] = {  // -0.235 to 1.874 mV
    0.00000000E+00f, 1.84949460E+02f,  -8.00504060E+01f, 1.02237430E+02f,  -1.52248590E+02f,
    1.88821340E+02f, -1.59085940E+02f, 8.23027880E+01f,  -2.34181940E+01f, 2.79786260E+00f};
constexpr float kSEmfToTemp1[10] = {  // 1.874 to 11.95 mV
    1.29150720E+01f, 1.46629890E+02f,  -1.53471340E+01f, 3.14594600E+00f,  -4.16325780E-01f,
    3.18796380E-02f, -1.29163750E-03f, 2.18347510E-05f,  -1.44737950E-07f, 8.21127210E-09f};
constexpr float kSEmfToTemp2[10] = {  // 10.332 to 17.536 mV
    -8.08780110E+01f, 1.62157310E+02f,  -8.53686950E+00f,
    4.71968700E-01f,  -1.44169370E-02f, 2.08161890E-04f};
// Large terms of opposite sign nearly cancel here. At 18 mV the square term alone is about 354000,
// while the sum is about 1705 degC. A float near 354000 moves in steps of 0.03, so the precision
// used for the evaluation shows directly in the temperature.
constexpr float kSEmfToTemp3[10] = {  // 17.536 to 18.693 mV
    5.33387510E+04f, -1.23589230E+04f, 1.09265760E+03f, -4.26569370E+01f, 6.24720540E-01f};
// Type T.
constexpr float kTTempToEmf0[15] = {  // -270 to 0 degC
    0.000000000000E+00f, 3.874810636400E-02f, 4.419443434700E-05f, 1.184432310500E-07f,
    2.003297355400E-08f, 9.013801955900E-10f, 2.265115659300E-11f, 3.607115420500E-13f,
    3.849393988300E-15f, 2.821352192500E-17f, 1.425159477900E-19f, 4.876866228600E-22f,
    1.079553927000E-24f, 1.394502706200E-27f, 7.979515392700E-31f};
constexpr float kTTempToEmf1[15] = {  // 0 to 400 degC
    0.000000000000E+00f,  3.874810636400E-02f,  3.329222788000E-05f,
    2.061824340400E-07f,  -2.188225684600E-09f, 1.099688092800E-11f,
    -3.081575877200E-14f, 4.547913529000E-17f,  -2.751290167300E-20f};
// -5.603 mV is about -200 degC, but kTTempToEmf0 runs down to -270 degC. The EMF of a colder
// junction is still taken by this set, outside the span it was fitted for.
constexpr float kTEmfToTemp0[8] = {  // -5.603 to 0 mV
    0.00000000E+00f, 2.59491920E+01f, -2.13169670E-01f, 7.90186920E-01f,
    4.25277770E-01f, 1.33044730E-01f, 2.02414460E-02f,  1.26681710E-03f};
constexpr float kTEmfToTemp1[8] = {  // 0 to 20.872 mV
    0.00000000E+00f,  2.59280000E+01f, -7.60296100E-01f, 4.63779100E-02f,
    -2.16539400E-03f, 6.04814400E-05f, -7.29342200E-07f};
// Type B.
constexpr float kBTempToEmf0[9] = {  // 0 to 630.615 degC
    0.000000000000E+00f, -2.465081834600E-04f, 5.904042117100E-06f, -1.325793163600E-09f,
    1.566829190100E-12f, -1.694452924000E-15f, 6.299034709400E-19f};
constexpr float kBTempToEmf1[9] = {  // 630.615 to 1820 degC
    -3.893816862100E+00f, 2.857174747000E-02f,  -8.488510478500E-05f,
    1.578528016400E-07f,  -1.683534486400E-10f, 1.110979401300E-13f,
    -4.451543103300E-17f, 9.897564082100E-21f,  -9.379133028900E-25f};
// The set starts at 0.291 mV, which kBTempToEmf0 gives at 250 degC. Below that the type B curve is
// nearly flat and even dips under 0 mV around 20 degC, so a small EMF does not fix one
// temperature. Such values still use this set: 0 mV yields the constant term, 98.4 degC.
constexpr float kBEmfToTemp0[9] = {  // 0.291 to 2.431 mV
    9.84233210E+01f, 6.99715000E+02f,  -8.47653040E+02f, 1.00526440E+03f, -8.33459520E+02f,
    4.55085420E+02f, -1.55230370E+02f, 2.98867500E+01f,  -2.47428600E+00f};
constexpr float kBEmfToTemp1[9] = {  // 2.431 to 13.82 mV
    2.13150710E+02f, 2.85105040E+02f,  -5.27428870E+01f, 9.91608040E+00f, -1.29653030E+00f,
    1.11958700E-01f, -6.06251990E-03f, 1.86616960E-04f,  -2.48785850E-06f};
// Type R.
constexpr float kRTempToEmf0[10] = {  // -50 to 1064.18 degC
    0.000000000000E+00f, 5.289617297650E-03f,  1.391665897820E-05f, -2.388556930170E-08f,
    3.569160010630E-11f, -4.623476662980E-14f, 5.007774410340E-17f, -3.731058861910E-20f,
    1.577164823670E-23f, -2.810386252510E-27f};
constexpr float kRTempToEmf1[10] = {  // 1064.18 to 1664.5 degC
    2.951579253160E+00f,  -2.520612513320E-03f, 1.595645018650E-05f,
    -7.640859475760E-09f, 2.053052910240E-12f,  -2.933596681730E-16f};
constexpr float kRTempToEmf2[10] = {  // 1664.5 to 1768.1 degC
    1.522321182090E+02f, -2.688198885450E-01f, 1.712802804710E-04f, -3.458957064530E-08f,
    -9.346339710460E-15f};
constexpr float kREmfToTemp0[11] = {  // -0.226 to 1.923 mV
    0.00000000E+00f,  1.88913800E+02f, -9.38352900E+01f, 1.30686190E+02f,
    -2.27035800E+02f, 3.51456590E+02f, -3.89539000E+02f, 2.82394710E+02f,
    -1.26072810E+02f, 3.13536110E+01f, -3.31877690E+00f};
constexpr float kREmfToTemp1[11] = {  // 1.923 to 13.228 mV
    1.33458450E+01f, 1.47264460E+02f,  -1.84402480E+01f, 4.03112970E+00f,  -6.24942840E-01f,
    6.46841200E-02f, -4.45875040E-03f, 1.99471010E-04f,  -5.31340180E-06f, 6.48197620E-08f};
constexpr float kREmfToTemp2[11] = {  // 11.361 to 19.739 mV
    -8.19959940E+01f, 1.55396200E+02f,  -8.34219770E+00f,
    4.27943350E-01f,  -1.19157790E-02f, 1.49229010E-04f};
constexpr float kREmfToTemp3[11] = {  // 19.739 to 21.103 mV
    3.40617780E+04f, -7.02372920E+03f, 5.58290380E+02f, -1.95239460E+01f, 2.56074020E-01f};
// Type E.
constexpr float kETempToEmf0[14] = {  // -270 to 0 degC
    0.000000000000E+00f,  5.866550870800E-02f,  4.541097712400E-05f,  -7.799804868600E-07f,
    -2.580016084300E-08f, -5.945258305700E-10f, -9.321405866700E-12f, -1.028760553400E-13f,
    -8.037012362100E-16f, -4.397949739100E-18f, -1.641477635500E-20f, -3.967361951600E-23f,
    -5.582732872100E-26f, -3.465784201300E-29f};
constexpr float kETempToEmf1[14] = {  // 0 to 1000 degC
    0.000000000000E+00f,  5.866550871000E-02f,  4.503227558200E-05f,  2.890840721200E-08f,
    -3.305689665200E-10f, 6.502440327000E-13f,  -1.919749550400E-16f, -1.253660049700E-18f,
    2.148921756900E-21f,  -1.438804178200E-24f, 3.596089948100E-28f};
constexpr float kEEmfToTemp0[10] = {  // -8.825 to 0 mV
    0.00000000E+00f,  1.69772880E+01f,  -4.35149700E-01f, -1.58596970E-01f, -9.25028710E-02f,
    -2.60843140E-02f, -4.13601990E-03f, -3.40340300E-04f, -1.15648900E-05f};
constexpr float kEEmfToTemp1[10] = {  // 0 to 76.373 mV
    0.00000000E+00f,  1.70570350E+01f, -2.33017590E-01f, 6.54355850E-03f, -7.35627490E-05f,
    -1.78960010E-06f, 8.40361650E-08f, -1.37358790E-09f, 1.06298230E-11f, -3.24470870E-14f};
// Type N.
constexpr float kNTempToEmf0[11] = {  // -270 to 0 degC
    0.000000000000E+00f,  2.615910596200E-02f,  1.095748422800E-05f,
    -9.384111155400E-08f, -4.641203975900E-11f, -2.630335771600E-12f,
    -2.265343800300E-14f, -7.608930079100E-17f, -9.341966783500E-20f};
constexpr float kNTempToEmf1[11] = {  // 0 to 1300 degC
    0.000000000000E+00f,  2.592939460100E-02f, 1.571014188000E-05f,  4.382562723700E-08f,
    -2.526116979400E-10f, 6.431181933900E-13f, -1.006347151900E-15f, 9.974533899200E-19f,
    -6.086324560700E-22f, 2.084922933900E-25f, -3.068219615100E-29f};
constexpr float kNEmfToTemp0[10] = {  // -3.99 to 0 mV
    0.00000000E+00f, 3.84368470E+01f, 1.10104850E+00f, 5.22293120E+00f, 7.20605250E+00f,
    5.84885860E+00f, 2.77549160E+00f, 7.70751660E-01f, 1.15826650E-01f, 7.31388680E-03f};
// The fourth-power coefficient is far smaller than its neighbours, yet it fits them: at 20 mV its
// term takes only about 0.3 degC off a result near 584 degC.
constexpr float kNEmfToTemp1[10] = {  // 0 to 20.613 mV
    0.00000000E+00f,  3.86896000E+01f,  -1.08267000E+00f, 4.70205000E-02f,
    -2.12169000E-06f, -1.17272000E-04f, 5.39280000E-06f,  -7.98156000E-08f};
constexpr float kNEmfToTemp2[10] = {  // 20.613 to 47.513 mV
    1.97248500E+01f, 3.30094300E+01f,  -3.91515900E-01f,
    9.85539100E-03f, -1.27437100E-04f, 7.76702200E-07f};

// Ranges of each type, in the order they are tried.
constexpr Its90Range kJTempToEmf[] = {{760.0f, kJTempToEmf0}, {kRest, kJTempToEmf1}};
// The bound is exclusive, so exactly 0 degC goes to the second set, the one whose constant term
// needs the exponential to bring the EMF back to zero.
constexpr Its90Range kKTempToEmf[] = {{0.0f, kKTempToEmf0}, {kRest, kKTempToEmf1}};
// The first bound above the value wins, so the order matters. 1500 degC is not below 1064.18 but
// is below 1664.5, and takes the second set; 1064.18 itself also takes the second. With the first
// two entries swapped, the first set would never be reached.
constexpr Its90Range kSTempToEmf[] = {
    {1064.18f, kSTempToEmf0}, {1664.5f, kSTempToEmf1}, {kRest, kSTempToEmf2}};
constexpr Its90Range kTTempToEmf[] = {{0.0f, kTTempToEmf0}, {kRest, kTTempToEmf1}};
constexpr Its90Range kBTempToEmf[] = {{630.615f, kBTempToEmf0}, {kRest, kBTempToEmf1}};
constexpr Its90Range kRTempToEmf[] = {
    {1064.18f, kRTempToEmf0}, {1664.5f, kRTempToEmf1}, {kRest, kRTempToEmf2}};
constexpr Its90Range kETempToEmf[] = {{0.0f, kETempToEmf0}, {kRest, kETempToEmf1}};
constexpr Its90Range kNTempToEmf[] = {{0.0f, kNTempToEmf0}, {kRest, kNTempToEmf1}};

constexpr Its90Range kJEmfToTemp[] = {
    {0.0f, kJEmfToTemp0}, {42.919f, kJEmfToTemp1}, {kRest, kJEmfToTemp2}};
// Example: 25 mV is below neither 0 nor 20.644, so it falls to the last set, which gives about 602
// degC.
constexpr Its90Range kKEmfToTemp[] = {
    {0.0f, kKEmfToTemp0}, {20.644f, kKEmfToTemp1}, {kRest, kKEmfToTemp2}};
// The second bound is the start of the third set, not the 11.95 mV end of the second. In the
// overlap the third set is used: 11 mV fails 1.874 and 10.332 and stops at 17.536.
constexpr Its90Range kSEmfToTemp[] = {{1.874f, kSEmfToTemp0},
                                      {10.332f, kSEmfToTemp1},
                                      {17.536f, kSEmfToTemp2},
                                      {kRest, kSEmfToTemp3}};
constexpr Its90Range kTEmfToTemp[] = {{0.0f, kTEmfToTemp0}, {kRest, kTEmfToTemp1}};
// 2.431 mV is about 700 degC, whereas kBTempToEmf splits at 630.615 degC. The two directions are
// separate fits, so one list's bounds cannot be derived from the other's.
constexpr Its90Range kBEmfToTemp[] = {{2.431f, kBEmfToTemp0}, {kRest, kBEmfToTemp1}};
constexpr Its90Range kREmfToTemp[] = {{1.923f, kREmfToTemp0},
                                      {11.361f, kREmfToTemp1},
                                      {19.739f, kREmfToTemp2},
                                      {kRest, kREmfToTemp3}};
constexpr Its90Range kEEmfToTemp[] = {{0.0f, kEEmfToTemp0}, {kRest, kEEmfToTemp1}};
constexpr Its90Range kNEmfToTemp[] = {
    {0.0f, kNEmfToTemp0}, {20.613f, kNEmfToTemp1}, {kRest, kNEmfToTemp2}};

// Both counts are deduced from array sizes, so a range added to a list is counted without further
// edits. The first parameter is unnamed because only its size matters. The sizes of the other sets
// are not compared with it: a set declared shorter than the first would be read past its end when
// evaluated with kTerms terms.
template <int kTerms, std::size_t kRanges>
constexpr Its90Function Function(const float (&)[kTerms], const Its90Range (&ranges)[kRanges]) {
  return {kTerms, static_cast<int>(kRanges), ranges};
}

// By type code: J, K, S, T, B, R, E, N.
constexpr Its90Function kTempToEmf[kTcTypeCount] = {
    Function(kJTempToEmf0, kJTempToEmf), Function(kKTempToEmf0, kKTempToEmf),
    Function(kSTempToEmf0, kSTempToEmf), Function(kTTempToEmf0, kTTempToEmf),
    Function(kBTempToEmf0, kBTempToEmf), Function(kRTempToEmf0, kRTempToEmf),
    Function(kETempToEmf0, kETempToEmf), Function(kNTempToEmf0, kNTempToEmf)};
// The position is the type code, so the order must match the kTcType constants: entry 2 is S and
// entry 3 is T. The compiler rejects a ninth entry but not a missing one, which would leave the
// last type with no ranges and a null pointer.
constexpr Its90Function kEmfToTemp[kTcTypeCount] = {
    Function(kJEmfToTemp0, kJEmfToTemp), Function(kKEmfToTemp0, kKEmfToTemp),
    Function(kSEmfToTemp0, kSEmfToTemp), Function(kTEmfToTemp0, kTEmfToTemp),
    Function(kBEmfToTemp0, kBEmfToTemp), Function(kREmfToTemp0, kREmfToTemp),
    Function(kEEmfToTemp0, kEEmfToTemp), Function(kNEmfToTemp0, kNEmfToTemp)};

}  // namespace

// The index is used as given, so the type code must already be known to be below kTcTypeCount. The
// reference is to a constant table with static lifetime and can be kept.
const Its90Function& Its90TempToEmf(std::uint16_t type) { return kTempToEmf[type]; }
const Its90Function& Its90EmfToTemp(std::uint16_t type) { return kEmfToTemp[type]; }

}  // namespace qel
