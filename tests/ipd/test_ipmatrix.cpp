// Matrix products, inverses, measures and the quad helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "global/kvoError.h"
#include "ipd/ipmatrix.h"

namespace {

void expectMatrix(const IPMatrix& m, std::initializer_list<float> want) {
  const float* got = &m.a;
  int i = 0;
  for (float w : want) EXPECT_NEAR(got[i++], w, 1e-4) << "element " << i - 1;
}

TEST(Matrix, ConcatIntoEitherInput) {
  const IPMatrix a{2, 0, 0, 3, 10, 20}, b{0, 1, -1, 0, 5, 7};
  IPMatrix third, first = a, second = b;
  ipMatrixConcat(&third, &a, &b);
  ipMatrixConcat(&first, &first, &b);
  ipMatrixConcat(&second, &a, &second);
  expectMatrix(third, {0, 2, -3, 0, -15, 17});  // a point goes through a, then b
  EXPECT_TRUE(ipMatrixEqual(&first, &third));
  EXPECT_TRUE(ipMatrixEqual(&second, &third));
}

TEST(Matrix, Inverse) {
  const IPMatrix m{2, 1, -1, 3, 4, 5};
  IPMatrix inv, back;
  ASSERT_EQ(calcInverseMatrix(&inv, &m), 0);
  ipMatrixConcat(&back, &m, &inv);
  EXPECT_TRUE(ipMatrixIsIdentity(&back));
  // Singular matrices fail with 19 and leave the output alone; a tiny determinant still works.
  IPMatrix out{9, 9, 9, 9, 9, 9};
  const IPMatrix singular{1, 0, 0, 0, 0, 0};
  EXPECT_EQ(calcInverseMatrix(&out, &singular), KVO_ERR_RANGE);
  expectMatrix(out, {9, 9, 9, 9, 9, 9});
  const IPMatrix small{1e-7f, 0, 0, 1, 0, 0};
  EXPECT_EQ(calcInverseMatrix(&out, &small), 0);
}

TEST(Matrix, MeasuresAndRotation) {
  const IPMatrix m{0, 2, -3, 0, 0, 0};  // quarter turn with scales 2 and 3
  float sx, sy;
  ipMatrixGetScale(&m, &sx, &sy);
  EXPECT_FLOAT_EQ(sx, 2);
  EXPECT_FLOAT_EQ(sy, 3);
  ipMatrixGetSignedScale(&sx, &sy, &m);
  EXPECT_FLOAT_EQ(sx, 2);
  EXPECT_FLOAT_EQ(sy, -3);
  EXPECT_NEAR(ipMatrixGetAngle(&m), M_PI / 2, 1e-6);
  EXPECT_NEAR(ipMatrixGetSkew(&m), 0, 1e-4);
  const IPMatrix skew{1, 0, 1, 1, 0, 0};
  EXPECT_NEAR(ipMatrixGetSkew(&skew), M_PI / 4, 1e-4);
  // Rotating about a point keeps the point; 90 degrees counter-clockwise.
  IPMatrix r;
  const KVOPoint c{10, 10};
  ipMatrixMakeRotationAboutPoint(&r, &c, M_PI / 2);
  KVOPoint p{20, 10};
  ipMatrixTransformKVOPoint(&p, &r, &p);
  EXPECT_NEAR(p.x, 10, 1e-4);
  EXPECT_NEAR(p.y, 20, 1e-4);
  // A half turn leaves a rectangle's top below its bottom (no re-ordering).
  KVORect rect{10, 0, 0, 10};
  ipRectRotateAboutPoint(&rect, 0, 0, 180);
  EXPECT_LT(rect.top, rect.bottom);
}

TEST(Matrix, QuadRotationThreshold) {
  KVOQuad q;
  const KVORect rect{10, 0, 0, 20};
  ipQuadFromRect(&q, &rect);
  KVOQuad a = q, b = q;
  ipQuadRotateAboutPoint(&a, 0.0004, 0, 0);
  ipQuadRotateAboutPoint(&b, 0.0006, 0, 0);
  EXPECT_EQ(memcmp(&a, &q, sizeof(q)), 0);
  EXPECT_NE(memcmp(&b, &q, sizeof(q)), 0);
  KVORect box;
  ipQuadRotateAboutPoint(&a, 90, 0, 0);
  ipQuadGetBBox(&box, &a);
  EXPECT_NEAR(box.left, -10, 1e-4);
  EXPECT_NEAR(box.top, 20, 1e-4);
  KVOPoint o1, o2;
  const KVOPoint centre{10, 5};
  ASSERT_TRUE(ipQuadCrossLine(&o1, &o2, &q, &centre, 0));
  EXPECT_NEAR(std::fabs(o1.x - o2.x), 20, 1e-3);
}

}  // namespace
