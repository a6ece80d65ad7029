package io.korvath.physics;

/**
 * A 2D rigid-body world in native code. A world is a long handle from {@link #create}, valid until
 * {@link #destroy}; bodies and joints are dense int ids counted from 0 in creation order and never
 * reused. A refused call answers 0 ({@code create}), -1 ({@code body}, {@code pin}) or false.
 *
 * <p>A world is used by one thread at a time; separate worlds are independent.
 *
 * <p>A handle that is not live (0 from a refused {@code create}, one already destroyed, or any
 * long {@code create} did not answer) makes every method but {@code destroy} throw
 * {@link IllegalStateException}; {@code destroy} of such a handle does nothing. A handle is never
 * handed out twice.
 */
public final class World2D {
    static {
        System.loadLibrary("korvath_jni");
    }

    private World2D() {}

    /** A world with gravity (gx, gy) and time step dt &gt; 0, or 0 when refused. */
    public static native long create(double gx, double gy, double dt);

    /** Releases the world; its handle is not live afterwards. */
    public static native void destroy(long world);

    /**
     * Adds a body with one collider at (x, y): a disc of radius a when ball (b must still be
     * positive), else a box of half-extents (a, b). Mass 0 makes a fixed body. The id, or -1.
     */
    public static native int body(long world, boolean ball, double x, double y, double a, double b, double mass,
            double friction, double restitution);

    /**
     * Pins two different bodies at local anchors (ax, ay) of bodyA and (bx, by) of bodyB; they no
     * longer collide with each other. The joint id, or -1.
     */
    public static native int pin(long world, int bodyA, int bodyB, double ax, double ay, double bx, double by);

    /** Removes a joint; false when it is unknown or already gone. */
    public static native boolean detach(long world, int joint);

    /** Applies the impulse (ix, iy) at the world point (px, py). */
    public static native boolean impulse(long world, int body, double ix, double iy, double px, double py);

    /** Sets the linear velocity; a fixed body then moves at it, unaffected by gravity and contacts. */
    public static native boolean velocity(long world, int body, double vx, double vy);

    /** Removes the body with its collider and joints; its id keeps its last pose. */
    public static native boolean remove(long world, int body);

    /** Sets the linear and angular damping. */
    public static native boolean damping(long world, int body, double damping);

    /** Turns a fixed body into a moving one of the given mass. */
    public static native boolean release(long world, int body, double mass);

    /** Advances the world by one time step. */
    public static native void step(long world);

    /**
     * Copies count doubles of the poses into out[0 .. count): x, y and angle of body 0, then of
     * body 1, and so on. Throws {@link NullPointerException} for a null out,
     * {@link IllegalArgumentException} when count exceeds three per body created in this world, and
     * {@link ArrayIndexOutOfBoundsException} when count is negative or exceeds out's length;
     * nothing is copied then.
     */
    public static native void poses(long world, double[] out, int count);
}
